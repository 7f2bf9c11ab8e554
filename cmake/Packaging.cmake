# Install rules and packages (scripts/package.sh runs CPack in each build).
#   Windows: a zip whose folder is a medium skeleton: tarnel.exe beside its settings file and
#            the templates, tarnel-pack.exe and the README. Unpacked, it lacks only the servers.
#   Linux:   a .deb and a .tar.gz with the launcher, tarnel-pack and tarnel-bundle (copies the
#            machine's servers onto a medium) in usr/bin/ (the .tar.gz holds the same usr/ tree), the same skeleton
#            in share/tarnel/medium/ and the README in share/doc/tarnel/.
# The skeleton is the demo's templates and site with a commented settings file of its own.
set(TARNEL_SKELETON_FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/medium/vur_config.ini)
set(TARNEL_TEMPLATE_FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/server/config_tpl/httpd.conf
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/server/config_tpl/my.ini
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/server/config_tpl/php.ini)

if(WIN32)
  set(TARNEL_PROGRAM_DESTINATION .)
  set(TARNEL_MEDIUM_DESTINATION .)
  set(TARNEL_DOC_DESTINATION .)
else()
  include(GNUInstallDirs)
  set(TARNEL_PROGRAM_DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(TARNEL_MEDIUM_DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnel/medium)
  set(TARNEL_DOC_DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnel)
endif()

install(TARGETS tarnel tarnel-pack RUNTIME DESTINATION ${TARNEL_PROGRAM_DESTINATION})
if(NOT WIN32)
  install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/tarnel-bundle DESTINATION ${TARNEL_PROGRAM_DESTINATION})
endif()
install(FILES ${TARNEL_SKELETON_FILES} DESTINATION ${TARNEL_MEDIUM_DESTINATION})
install(FILES ${TARNEL_TEMPLATE_FILES} DESTINATION ${TARNEL_MEDIUM_DESTINATION}/server/config_tpl)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/examples/htdocs/index.php DESTINATION ${TARNEL_MEDIUM_DESTINATION}/htdocs)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md DESTINATION ${TARNEL_DOC_DESTINATION})

set(CPACK_PACKAGE_NAME tarnel)
set(CPACK_PACKAGE_VENDOR "Tarnel")
set(CPACK_PACKAGE_CONTACT "Tarnel developers <tarnel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Launcher for portable web applications")
set(CPACK_PACKAGE_DESCRIPTION
  "Starts a web server, a database server and PHP that ship on a medium beside it, opens the site in a browser, and stops everything and undoes its changes at the end.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tarnel-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME tarnel-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION web)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies are the shared libraries the programs load, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The servers are what a medium runs; the launcher works without them (-help, -check).
  # tarnel-bundle copies them onto a medium with patchelf and binutils' objdump.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "apache2, libapache2-mod-php, php-mysql, mariadb-server, mariadb-client, patchelf, binutils")
endif()
include(CPack)
