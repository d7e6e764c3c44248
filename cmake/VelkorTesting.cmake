# velkor_add_gtest(NAME SOURCES ... LIBS ... [LABELS unit concurrency ...] [ENVIRONMENT K=V ...] [LAUNCHER cmd ...])
#
# One GoogleTest program, run by ctest as one test. Each test gets a home of
# its own below the build tree (HOME, the XDG directories and GoogleTest's
# temporary folder), so that user defaults, the file keychain and the files
# of one suite never meet another's, nor those of another build; the file
# keychain is chosen unless the test says otherwise. Test data reaches the
# program through TEST_DATA_DIR.
function(velkor_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT;LAUNCHER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_features(${name} PRIVATE cxx_std_20)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic)
  target_compile_definitions(${name} PRIVATE TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  set(home "${PROJECT_BINARY_DIR}/testhome/${name}")
  add_test(NAME ${name} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}>)
  set(env
    "HOME=${home}"
    "XDG_CONFIG_HOME=${home}/config"
    "XDG_DATA_HOME=${home}/data"
    "XDG_STATE_HOME=${home}/state"
    "XDG_CACHE_HOME=${home}/cache"
    # GoogleTest's TempDir(): below the suite's home, not the /tmp that
    # every build on the machine shares.
    "TEST_TMPDIR=${home}/tmp"
    "VELKOR_KEYCHAIN=file"
    "QT_QPA_PLATFORM=offscreen"
    ${T_ENVIRONMENT})
  file(MAKE_DIRECTORY "${home}/tmp")
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}")
endfunction()
