# What `cmake --install` puts where (the door, its man page, the example set-up
# and the BBS recipes), and the Debian package CPack builds from the same rules.
# Nothing here installs a test or a benchmark.
include(GNUInstallDirs)

install(TARGETS quillo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian ships man pages compressed with gzip -9n (no name or time stamp in
# the header, so the same page gives the same bytes). The page is made with the
# door, so whatever builds quillo leaves it ready for the install.
find_program(QUILLO_GZIP gzip REQUIRED)
set(QUILLO_MAN_PAGE ${PROJECT_BINARY_DIR}/quillo.1.gz)
add_custom_command(
    OUTPUT ${QUILLO_MAN_PAGE}
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${QUILLO_GZIP} ${PROJECT_SOURCE_DIR}/docs/quillo.1
            ${QUILLO_MAN_PAGE}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/quillo.1
    COMMENT "Compressing the man page quillo(1)"
    VERBATIM)
add_custom_target(quillo_man_page DEPENDS ${QUILLO_MAN_PAGE})
add_dependencies(quillo quillo_man_page)
install(FILES ${QUILLO_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/bbs DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples DESTINATION ${CMAKE_INSTALL_DOCDIR} USE_SOURCE_PERMISSIONS)

# cpack -G DEB in the build directory: quillo_VERSION_ARCH.deb for /usr, its
# library dependencies found by dpkg-shlibdeps from what the binary links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that collects callers' comments on the door")
set(CPACK_PACKAGE_DESCRIPTION
    "QUILLO is a BBS door: it greets the caller, collects a few lines of comments, appends them to
comment.txt under a dated header and credits the caller with extra minutes in the BBS's record.
It runs as the MS-DOS program it was designed as, on a small emulated PC that meets Linux through
the sysop's terminal and the caller's line (stdio, an inherited socket, TCP, or a serial port).
It reads DOOR.SYS or DOOR32.SYS; recipes for common BBSes are in /usr/share/doc/quillo/bbs.")
set(QUILLO_PACKAGE_MAINTAINER "QUILLO maintainers <quillo@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${QUILLO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "socat, inetutils-telnetd")
include(CPack)
