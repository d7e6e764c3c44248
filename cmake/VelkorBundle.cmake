# The application bundle's identity and version, and what its "Mail öffnen"
# opens. Included before the build settings are written, since the window
# reads the Mail path from them.
#
# A bundle is a folder: the program, its info dictionary Info.json and a
# PlugIns/ folder with the plug-in. The build tree has one too
# (build/VelkorMail.app/), so that the program and the hosts find it as they
# find an installed one.
include(GNUInstallDirs)

set(VELKOR_APP_IDENTIFIER "de.velkor.mail" CACHE STRING "Bundle identifier of the application VelkorMail")
set(VELKOR_MAIL_APPLICATION "" CACHE STRING
  "The Mail program that 'Mail öffnen' opens, a desktop entry or a program (empty: the installed mailhost's desktop entry)")
option(VELKOR_MAILHOST_BUILD_TREE_PLUGIN
  "mailhost loads the build tree's plug-in when neither --plugin nor --extensions is given (off for installable builds)" ON)

# A host of the plug-in (mailhost, velkor-sendmail, velkor-thunderbird): without
# --plugin or --extensions a development build loads the build tree's plug-in;
# an installable build has no build path inside and finds the installed
# extension.
function(velkor_host_finds_plugin target)
  if(VELKOR_MAILHOST_BUILD_TREE_PLUGIN)
    target_compile_definitions(${target} PRIVATE VELKOR_PLUGIN_PATH="$<TARGET_FILE:VelkorMailExtension>")
  else()
    target_compile_definitions(${target} PRIVATE VELKOR_PLUGIN_PATH="")
  endif()
  add_dependencies(${target} VelkorMailExtension)
endfunction()

# VELKOR_BUILD_NUMBER (the top-level file) becomes CFBundleVersion; the
# package build sets the commit count.
if(NOT VELKOR_BUILD_NUMBER MATCHES "^[0-9]+$")
  message(FATAL_ERROR "VELKOR_BUILD_NUMBER must be a number: ${VELKOR_BUILD_NUMBER}")
endif()
if(NOT VELKOR_APP_IDENTIFIER MATCHES "^[A-Za-z0-9.-]+$")
  message(FATAL_ERROR "VELKOR_APP_IDENTIFIER must be a reverse domain name: ${VELKOR_APP_IDENTIFIER}")
endif()

# Desktop entries and icons are named after the bundle identifiers.
set(VELKOR_MAILHOST_DESKTOP_ID "de.velkor.mailhost")
if(VELKOR_MAIL_APPLICATION STREQUAL "")
  set(VELKOR_MAIL_APPLICATION_PATH "${CMAKE_INSTALL_FULL_DATADIR}/applications/${VELKOR_MAILHOST_DESKTOP_ID}.desktop")
else()
  set(VELKOR_MAIL_APPLICATION_PATH "${VELKOR_MAIL_APPLICATION}")
endif()

set(VELKOR_BUILD_BUNDLE_DIR "${PROJECT_BINARY_DIR}/VelkorMail.app")
set(VELKOR_PLUGIN_FILE_NAME "VelkorMailExtension.so")

# velkor_write_info_dictionary(FILE): the bundle's Info.json, rewritten only
# when its content changes.
function(velkor_write_info_dictionary file)
  set(json "{}")
  string(JSON json SET "${json}" CFBundleIdentifier "\"${VELKOR_APP_IDENTIFIER}\"")
  string(JSON json SET "${json}" CFBundleName "\"Velkor Mail\"")
  string(JSON json SET "${json}" CFBundleShortVersionString "\"${PROJECT_VERSION}\"")
  string(JSON json SET "${json}" CFBundleVersion "\"${VELKOR_BUILD_NUMBER}\"")
  string(JSON json SET "${json}" PlugIns "{}")
  string(JSON json SET "${json}" PlugIns "${VELKOR_KEYCHAIN_SERVICE}" "\"${VELKOR_PLUGIN_FILE_NAME}\"")
  file(CONFIGURE OUTPUT "${file}" CONTENT "${json}\n" @ONLY)
endfunction()
