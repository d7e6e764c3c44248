# The project's targets and their usage requirements, in one place.
#
#   velkor_library(NAME [SHARED] SOURCES … [PUBLIC_DEPS …] [DEPS …])
#   velkor_executable(NAME SOURCES … [DEPS …])
#
# Every target includes from the project's root ("platform/text/Text.h"),
# compiles as C++20 with the project's warnings, and links what it names:
# PUBLIC_DEPS are the dependencies whose types appear in the target's headers
# (its users need them too), DEPS are used only inside its sources. Static
# libraries are built with hidden visibility, so that a shared object linking
# them (the plug-in) exports only what it marks itself; the two shared
# libraries the host and the plug-in share keep their symbols visible.

function(_velkor_common_settings name)
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

function(velkor_library name)
  cmake_parse_arguments(L "SHARED" "" "SOURCES;PUBLIC_DEPS;DEPS" ${ARGN})
  if(L_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velkor_library(${name}): unknown arguments ${L_UNPARSED_ARGUMENTS}")
  endif()
  if(L_SHARED)
    add_library(${name} SHARED ${L_SOURCES})
  else()
    add_library(${name} STATIC ${L_SOURCES})
    set_target_properties(${name} PROPERTIES
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  endif()
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>")
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_DEPS} PRIVATE ${L_DEPS})
  _velkor_common_settings(${name})
endfunction()

function(velkor_executable name)
  cmake_parse_arguments(E "" "" "SOURCES;DEPS" ${ARGN})
  if(E_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velkor_executable(${name}): unknown arguments ${E_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${E_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${E_DEPS})
  _velkor_common_settings(${name})
endfunction()
