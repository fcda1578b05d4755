# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules and the Debian package. `cmake --install build --prefix P`
# lays the program out as a desktop program of P:
#   bin/quorvel
#   lib/quorvel/quorvel_{desktop,keyring}.so   (the modules; ${libdir}/quorvel)
#   share/applications/quorvel.desktop
#   share/icons/hicolor/<size>/apps/quorvel.{png,svg}
#   share/doc/quorvel/Readme.txt          (the help window looks here too)
#   share/doc/quorvel/Readme.fr.txt       (the same in French, for a French desktop)
#   share/doc/quorvel/{copyright,changelog.gz}
#   share/man/man1/quorvel.1.gz           (made from the --help text)
#   share/metainfo/example.quorvel.Quorvel.metainfo.xml
#   lib/systemd/user/quorvel.service      (runs quorvel --headless)
# An installed program keeps its settings in ~/.config/quorvel/ (config/DataPlace).

include(GNUInstallDirs)

# --version prints the project's version; the About window shows the same.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/app/CommandLine.cpp TARGET_DIRECTORY quorvel_app
    APPEND PROPERTY COMPILE_DEFINITIONS QUORVEL_VERSION="${PROJECT_VERSION}")
# The dyndns2 user agent carries it too.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/net/Dyndns2.cpp TARGET_DIRECTORY quorvel_net
    APPEND PROPERTY COMPILE_DEFINITIONS QUORVEL_VERSION="${PROJECT_VERSION}")

set(QUORVEL_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The loader finds them from the installed bin/ (QUORVEL_INSTALLED_MODULES).
foreach(module IN ITEMS desktop keyring)
    string(TOUPPER ${module} option)
    if(QUORVEL_${option})
        install(TARGETS quorvel_${module} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quorvel)
    endif()
endforeach()
install(FILES ${QUORVEL_DIST_DIR}/quorvel.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/icons/hicolor
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${CMAKE_SOURCE_DIR}/resources/Readme.txt ${CMAKE_SOURCE_DIR}/resources/Readme.fr.txt
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel)
install(FILES ${QUORVEL_DIST_DIR}/example.quorvel.Quorvel.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# What Debian expects beside the program: its copyright, its changelog (the
# newest entry is this version) and a manual page.
file(STRINGS ${QUORVEL_DIST_DIR}/changelog QUORVEL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QUORVEL_CHANGELOG_TOP MATCHES "^quorvel \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "dist/changelog begins with '${QUORVEL_CHANGELOG_TOP}'; "
        "give version ${PROJECT_VERSION} an entry")
endif()
set(QUORVEL_DOC_STAGE ${CMAKE_BINARY_DIR}/dist)
add_custom_command(OUTPUT ${QUORVEL_DOC_STAGE}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_DOC_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${QUORVEL_DIST_DIR}/changelog ${QUORVEL_DOC_STAGE}/changelog
    COMMAND gzip -n -9 -f ${QUORVEL_DOC_STAGE}/changelog
    DEPENDS ${QUORVEL_DIST_DIR}/changelog)
add_custom_command(OUTPUT ${QUORVEL_DOC_STAGE}/quorvel.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_DOC_STAGE}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quorvel> -DVERSION=${PROJECT_VERSION}
            -DCHANGELOG=${QUORVEL_DIST_DIR}/changelog
            -DOUTPUT=${QUORVEL_DOC_STAGE}/quorvel.1.gz -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS quorvel ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake ${QUORVEL_DIST_DIR}/changelog)
# The French page, from the French usage; man shows it where the locale is French.
add_custom_command(OUTPUT ${QUORVEL_DOC_STAGE}/fr/quorvel.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_DOC_STAGE}/fr
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quorvel> -DVERSION=${PROJECT_VERSION}
            -DCHANGELOG=${QUORVEL_DIST_DIR}/changelog -DLANGUAGE=fr
            -DOUTPUT=${QUORVEL_DOC_STAGE}/fr/quorvel.1.gz -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS quorvel ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake ${QUORVEL_DIST_DIR}/changelog)
add_custom_target(quorvel_docs ALL
    DEPENDS ${QUORVEL_DOC_STAGE}/changelog.gz ${QUORVEL_DOC_STAGE}/quorvel.1.gz
            ${QUORVEL_DOC_STAGE}/fr/quorvel.1.gz)
install(FILES ${QUORVEL_DIST_DIR}/copyright ${QUORVEL_DOC_STAGE}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel)
install(FILES ${QUORVEL_DOC_STAGE}/quorvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUORVEL_DOC_STAGE}/fr/quorvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/fr/man1)

# The unit names the installed program by its full path, and the prefix is
# only known when the install runs (--prefix may differ from the configured
# one), so the unit is written then. systemd looks in lib/ under every
# prefix, not in a multiarch libdir.
set(QUORVEL_SERVICE_STAGED ${CMAKE_BINARY_DIR}/dist/quorvel.service)
install(CODE "
    set(QUORVEL_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvel\")
    set(QUORVEL_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/quorvel\")
    configure_file(\"${QUORVEL_DIST_DIR}/quorvel.service.in\" \"${QUORVEL_SERVICE_STAGED}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\" TYPE FILE
         FILES \"${QUORVEL_SERVICE_STAGED}\")
")

# scripts/package.sh: cpack -G DEB in a configured build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "Quorvel <contact@quorvel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "publishes this machine's public IP address by FTP when it changes")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quorvel.example")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quorvel asks a check page on your own web server for the machine's public
IP address at a fixed interval and uploads it by FTP into your web space
when it changes. It runs in the desktop's notification area, or without any
window as a systemd user service (quorvel --headless), as a one-shot check
for timers (quorvel --once), and tests its settings with quorvel --check.")
# Library dependencies as dpkg-shlibdeps finds them in every ELF file of the
# package: the executable and both modules, in one run.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ldns is loaded by name at the first DNS update (net/LdnsLibrary.cpp), and
# libnatpmp and libminiupnpc at the first router question
# (net/RouterLibraries.cpp), so no ELF file links them and dpkg-shlibdeps
# cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libldns3 (>= 1.8.3), libnatpmp1 (>= 20150609), libminiupnpc17 (>= 2.2.4)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The package as shipped, with both modules.
if(QUORVEL_TESTS AND QUORVEL_DESKTOP AND QUORVEL_KEYRING)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/package ${CMAKE_BINARY_DIR}/tests/package)
endif()
