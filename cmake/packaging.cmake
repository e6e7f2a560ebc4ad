# CPack: a zip of the Windows executable, a Debian package of the Linux one.
#   cpack --config build/windows/CPackConfig.cmake  ->  parvend-VERSION-win32.zip
#   cpack --config build/release/CPackConfig.cmake  ->  parvend_VERSION_amd64.deb
set(CPACK_PACKAGE_NAME parvend)
set(CPACK_PACKAGE_VENDOR "The parvend developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write the clipboard's text to standard output")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# Packages made from the same sources are the same bytes: every file in them
# carries the release date, unless whoever builds them sets SOURCE_DATE_EPOCH.
include(${CMAKE_CURRENT_LIST_DIR}/release_date.cmake)
release_date(${PARVEND_RELEASE_DATE} PARVEND_RELEASE_EPOCH PARVEND_RELEASE_RFC2822)
file(WRITE ${PROJECT_BINARY_DIR}/cpack_options.cmake
    "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
    "    set(ENV{SOURCE_DATE_EPOCH} ${PARVEND_RELEASE_EPOCH})\n"
    "endif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_options.cmake)
if(WIN32 AND CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    # Stripped at link time already, and without a time stamp; MinGW's strip
    # would write the current time into the PE header, and the zip's
    # executable would no longer be the reproducible one.
    set(CPACK_STRIP_FILES OFF)
else()
    set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME parvend-${PROJECT_VERSION}-win32)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    # A placeholder until a packager sets the real one:
    #   cmake -DPARVEND_DEB_MAINTAINER="Name <address>" ...
    set(PARVEND_DEB_MAINTAINER "Placeholder Maintainer <set-PARVEND_DEB_MAINTAINER@example.org>"
        CACHE STRING "The Debian package's Maintainer field")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PARVEND_DEB_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # What parvend loads when it tries each clipboard; dpkg-shlibdeps sees
    # only what is linked. 1.20 brought wl_proxy_marshal_flags. Recommended,
    # not required: parvend runs without either clipboard's libraries and
    # reads the other (Debian policy 7.2), and apt installs them by default.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libwayland-client0 (>= 1.20.0), libxcb1")
    # The summary above is the first line; this is the rest.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "parvend writes the text that is on the clipboard to standard output, with
every CR LF turned into LF, for use in pipelines and scripts. It reads the
Wayland clipboard through data-control where the compositor offers it, and
the X11 CLIPBOARD selection otherwise. It waits at most 2 seconds on an
owner or display server that does not answer, fails rather than write a
text it can tell is partial, and reports every failure in its exit status.")

    # Installed as Debian lays them out, which suits any other install too:
    # the manual page and the changelogs compressed, and the licence in the
    # machine-readable copyright format.
    find_program(GZIP gzip REQUIRED)
    set(doc ${PROJECT_BINARY_DIR}/doc)
    file(MAKE_DIRECTORY ${doc})
    file(WRITE ${doc}/changelog
        "parvend (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
        "  * Release ${PROJECT_VERSION}; see CHANGELOG.md.gz beside this file.\n\n"
        " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${PARVEND_RELEASE_RFC2822}\n")
    add_custom_command(OUTPUT ${doc}/parvend.1.gz ${doc}/changelog.gz ${doc}/CHANGELOG.md.gz
        COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${GZIP} ${PROJECT_BINARY_DIR}/parvend.1 ${doc}/parvend.1.gz
        COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${GZIP} ${doc}/changelog ${doc}/changelog.gz
        COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${GZIP} ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${doc}/CHANGELOG.md.gz
        DEPENDS ${PROJECT_BINARY_DIR}/parvend.1 ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${doc}/changelog
        VERBATIM)
    add_custom_target(parvend_doc ALL DEPENDS ${doc}/parvend.1.gz ${doc}/changelog.gz ${doc}/CHANGELOG.md.gz)
    install(FILES ${doc}/parvend.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    string(REGEX REPLACE "\n+$" "" licence "${licence}")
    string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${licence}")
    set(holder "${CMAKE_MATCH_1}")
    # The title and the copyright line have fields of their own; the text
    # from "Permission" on is the licence.
    string(FIND "${licence}" "Permission" start)
    string(SUBSTRING "${licence}" ${start} -1 licence)
    string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
    string(REGEX REPLACE "\n" "\n " licence "${licence}")
    file(WRITE ${doc}/copyright
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: parvend\n\n"
        "Files: *\n"
        "Copyright: ${holder}\n"
        "License: Expat\n"
        " ${licence}\n")
    install(FILES ${doc}/CHANGELOG.md.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
    # The Debian changelog and copyright are this package's own, signed by
    # its maintainer: only the package CPack makes installs them, never a
    # plain `cmake --install`, whose files a distribution's packager lays
    # out with changelog and copyright files of their own.
    install(FILES ${doc}/copyright ${doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_COMPONENTS_ALL Unspecified debian)
endif()

include(CPack)
