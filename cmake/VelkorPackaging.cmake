# The build tree's bundle, the install tree and the Debian packages.
#
# Install tree (below the prefix, /usr in the packages):
#   lib/velkor-mail/Frameworks/             the shared libraries the hosts and the plug-in share
#   lib/velkor-mail/VelkorMail.app/         the bundle: VelkorMail, Info.json, PlugIns/VelkorMailExtension.so
#   bin/VelkorMail                          launcher (a link to the bundle's program)
#   bin/mailhost, bin/velkor-sendmail       the hosts of the plug-in
#   lib/velkor-mail/velkor-thunderbird      the Thunderbird add-on's native host
#   lib/mozilla/native-messaging-hosts/     its host manifest
#   share/mozilla/extensions/{3550f703-…}/  the Thunderbird add-on (.xpi)
#   bin/velkor-standin                      the stand-in service (a package of its own,
#                                           with its copy of libvelkor_async in lib/velkor-standin/Frameworks/)
#   share/applications/, share/icons/hicolor/scalable/apps/, share/man/man1/, share/doc/<package>/
#
# Every program finds the shared libraries relative to itself ($ORIGIN), so an
# unpacked package runs where it lies. The libraries are private to the
# package, outside the linker's search path (no ldconfig).
option(VELKOR_INSTALL "Install rules and Debian packages" ${PROJECT_IS_TOP_LEVEL})

# --- The build tree's bundle (build/VelkorMail.app/) ---------------------------
# The plug-in is copied, not linked: a host loads no plug-in through a link
# that leads out of its bundle.
velkor_write_info_dictionary("${VELKOR_BUILD_BUNDLE_DIR}/Info.json")
add_custom_target(velkor_build_bundle ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory "${VELKOR_BUILD_BUNDLE_DIR}/PlugIns"
  # A link left by an older build tree would be copied through.
  COMMAND sh -c "test ! -L \"$1\" || rm -f \"$1\"" sh "${VELKOR_BUILD_BUNDLE_DIR}/PlugIns/${VELKOR_PLUGIN_FILE_NAME}"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:VelkorMailExtension>"
          "${VELKOR_BUILD_BUNDLE_DIR}/PlugIns/${VELKOR_PLUGIN_FILE_NAME}"
  VERBATIM)
add_dependencies(velkor_build_bundle VelkorMailExtension)

if(NOT VELKOR_INSTALL)
  return()
endif()

set(VELKOR_INSTALL_LIBDIR "lib/velkor-mail")
set(VELKOR_INSTALL_BUNDLEDIR "${VELKOR_INSTALL_LIBDIR}/VelkorMail.app")
set(VELKOR_INSTALL_FRAMEWORKSDIR "${VELKOR_INSTALL_LIBDIR}/Frameworks")
string(REGEX REPLACE "^www\\." "" velkor_mail_domain "${VELKOR_HELP_HOST}")
set(VELKOR_PACKAGE_MAINTAINER "Velkor Mail developers <support@${velkor_mail_domain}>" CACHE STRING
  "Maintainer of the Debian packages")
set(VELKOR_PACKAGE_VERSION "${PROJECT_VERSION}-${VELKOR_BUILD_NUMBER}")
# Honours SOURCE_DATE_EPOCH, which the package build sets to the commit's time.
string(TIMESTAMP VELKOR_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# Shared objects are not programs: read-only for all but the owner, no
# execute bit.
set(velkor_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set_target_properties(velkor_mailkit velkor_mailkit_ui PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(VelkorMailExtension PROPERTIES INSTALL_RPATH "$ORIGIN/../../Frameworks")
set_target_properties(mailhost PROPERTIES INSTALL_RPATH "$ORIGIN/../${VELKOR_INSTALL_FRAMEWORKSDIR}")

# The prefix the packages install below, for the absolute paths in files.
set(CPACK_PACKAGING_INSTALL_PREFIX_FOR_MANIFEST /usr)

# --- velkor-mail: the application with the plug-in, and the hosts ------------------
install(TARGETS velkor_async velkor_mailkit velkor_mailkit_ui
  LIBRARY DESTINATION "${VELKOR_INSTALL_FRAMEWORKSDIR}" PERMISSIONS ${velkor_library_permissions} COMPONENT velkor-mail)
install(TARGETS VelkorMail RUNTIME DESTINATION "${VELKOR_INSTALL_BUNDLEDIR}" COMPONENT velkor-mail)
install(FILES "${VELKOR_BUILD_BUNDLE_DIR}/Info.json" DESTINATION "${VELKOR_INSTALL_BUNDLEDIR}" COMPONENT velkor-mail)
install(TARGETS VelkorMailExtension
  LIBRARY DESTINATION "${VELKOR_INSTALL_BUNDLEDIR}/PlugIns" PERMISSIONS ${velkor_library_permissions}
  COMPONENT velkor-mail)
install(TARGETS mailhost RUNTIME DESTINATION bin COMPONENT velkor-mail)
set(velkor_mail_manuals VelkorMail mailhost)
if(TARGET velkor-sendmail)
  set_target_properties(velkor-sendmail PROPERTIES INSTALL_RPATH "$ORIGIN/../${VELKOR_INSTALL_FRAMEWORKSDIR}")
  install(TARGETS velkor-sendmail RUNTIME DESTINATION bin COMPONENT velkor-mail)
  list(APPEND velkor_mail_manuals velkor-sendmail)
endif()

set(packaging "${PROJECT_SOURCE_DIR}/packaging")
set(staged "${PROJECT_BINARY_DIR}/packaging")

# The Thunderbird add-on and its native host: the host is a private program
# of the package (Thunderbird starts it by the absolute path in its
# manifest), the add-on lies where Thunderbird finds system-wide add-ons,
# active in every profile without a further step.
if(TARGET velkor-thunderbird)
  set_target_properties(velkor-thunderbird PROPERTIES INSTALL_RPATH "$ORIGIN/Frameworks")
  install(TARGETS velkor-thunderbird RUNTIME DESTINATION "${VELKOR_INSTALL_LIBDIR}" COMPONENT velkor-mail)
  set(VELKOR_THUNDERBIRD_HOST_PATH "${CPACK_PACKAGING_INSTALL_PREFIX_FOR_MANIFEST}/${VELKOR_INSTALL_LIBDIR}/velkor-thunderbird")
  configure_file("${PROJECT_SOURCE_DIR}/hosts/thunderbird/addon/host-manifest.json.in"
    "${staged}/native-messaging-hosts/${VELKOR_THUNDERBIRD_HOST_NAME}.json" @ONLY)
  install(FILES "${staged}/native-messaging-hosts/${VELKOR_THUNDERBIRD_HOST_NAME}.json"
    DESTINATION lib/mozilla/native-messaging-hosts COMPONENT velkor-mail)
  install(FILES "${VELKOR_THUNDERBIRD_XPI}"
    DESTINATION "share/mozilla/extensions/{3550f703-e582-4d05-9a08-453d09bdfdc6}" COMPONENT velkor-mail)
endif()
file(MAKE_DIRECTORY "${staged}/bin")
file(CREATE_LINK "../${VELKOR_INSTALL_BUNDLEDIR}/VelkorMail" "${staged}/bin/VelkorMail" SYMBOLIC)
install(FILES "${staged}/bin/VelkorMail" DESTINATION bin COMPONENT velkor-mail)
install(FILES "${packaging}/${VELKOR_APP_IDENTIFIER}.desktop" "${packaging}/${VELKOR_MAILHOST_DESKTOP_ID}.desktop"
  DESTINATION share/applications COMPONENT velkor-mail)
install(FILES "${packaging}/icons/${VELKOR_APP_IDENTIFIER}.svg" "${packaging}/icons/${VELKOR_MAILHOST_DESKTOP_ID}.svg"
  DESTINATION share/icons/hicolor/scalable/apps COMPONENT velkor-mail)


# --- velkor-standin ------------------------------------------------------------------
# The stand-in runs without the application: it carries its own copy of the
# library it shares with the hosts, in a folder of its own.
set_target_properties(velkor-standin PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/velkor-standin/Frameworks")
install(TARGETS velkor-standin RUNTIME DESTINATION bin COMPONENT velkor-standin)
install(TARGETS velkor_async
  LIBRARY DESTINATION lib/velkor-standin/Frameworks PERMISSIONS ${velkor_library_permissions} COMPONENT velkor-standin)
# The example accounts and contacts, which `velkor-standin --seed` serves.
install(FILES "${PROJECT_SOURCE_DIR}/examples/seed.json" DESTINATION share/velkor-standin COMPONENT velkor-standin)

# --- Manual pages and the documents every package carries (compressed without
# names or times, so that the same sources give the same files) -----------------------
configure_file("${packaging}/copyright" "${staged}/copyright" @ONLY)
configure_file("${packaging}/changelog.Debian.in" "${staged}/changelog.Debian" @ONLY)
set(compressed)
function(velkor_gzip source output)
  get_filename_component(name "${output}" NAME_WLE)
  get_filename_component(dir "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${dir}/${name}"
    COMMAND gzip -9nf "${dir}/${name}"
    DEPENDS "${source}" VERBATIM)
endfunction()
velkor_gzip("${staged}/changelog.Debian" "${staged}/doc/changelog.Debian.gz")
list(APPEND compressed "${staged}/doc/changelog.Debian.gz")
foreach(page IN LISTS velkor_mail_manuals ITEMS velkor-standin)
  velkor_gzip("${packaging}/man/${page}.1" "${staged}/man/${page}.1.gz")
  list(APPEND compressed "${staged}/man/${page}.1.gz")
endforeach()
add_custom_target(velkor_package_documents ALL DEPENDS ${compressed})

foreach(page IN LISTS velkor_mail_manuals)
  install(FILES "${staged}/man/${page}.1.gz" DESTINATION share/man/man1 COMPONENT velkor-mail)
endforeach()
install(FILES "${staged}/man/velkor-standin.1.gz" DESTINATION share/man/man1 COMPONENT velkor-standin)
foreach(package velkor-mail velkor-standin)
  install(FILES "${staged}/copyright" "${staged}/doc/changelog.Debian.gz"
    DESTINATION share/doc/${package} COMPONENT ${package})
  # Each override is explained in the file.
  install(FILES "${packaging}/lintian/${package}" DESTINATION share/lintian/overrides COMPONENT ${package})
endforeach()

# --- Debian packages (cpack, or the target "package") --------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkor-mail)
set(CPACK_PACKAGE_VENDOR Velkor)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL velkor-mail velkor-standin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${VELKOR_BUILD_NUMBER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELKOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE velkor-mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VELKOR_HELP_HOST}/")
# The runtime libraries come from dpkg-shlibdeps, which resolves the private
# libraries through the programs' $ORIGIN run paths.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_VELKOR-MAIL_PACKAGE_NAME velkor-mail)
set(CPACK_DEBIAN_VELKOR-MAIL_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_VELKOR-MAIL_DESCRIPTION
"files sent mails as comments on the matching Velkor contacts
Velkor Mail carries the Mail extension that files every mail the user
sends as an HTML comment on the Velkor contacts of its recipients, and
creates new contacts for recipients the user marks. The package holds
the application VelkorMail with the extension in its bundle, mailhost
(the Mail program of this platform, which finds the installed extension
by itself) and velkor-sendmail for mail programs that send through a
sendmail program, and the Thunderbird add-on with its native host.")
set(CPACK_DEBIAN_VELKOR-STANDIN_PACKAGE_NAME velkor-standin)
set(CPACK_DEBIAN_VELKOR-STANDIN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_VELKOR-STANDIN_DESCRIPTION
"local stand-in for the Velkor web service
velkor-standin answers the requests of the Velkor Mail extension (sign-in,
contact lookup, contact creation, comments) on 127.0.0.1 from a seed file
of accounts and contacts, for trying the extension out and for tests.")
include(CPack)
