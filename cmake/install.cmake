# What `cmake --install` puts where (the door and its launcher, their man pages,
# the example set-up, the BBS recipes, the copyright and the changelog), and the
# Debian package CPack builds from the same rules. Nothing here installs a test
# or a benchmark.
include(GNUInstallDirs)

install(TARGETS quillo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The launcher that gives each kind of BBS a short command line, beside the
# door it starts.
install(PROGRAMS launcher/quillo-door DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian ships man pages and changelogs compressed with gzip -9n (no name or
# time stamp in the header, so the same text gives the same bytes). They are
# made with the door, so whatever builds quillo leaves them ready for the
# install.
find_program(QUILLO_GZIP gzip REQUIRED)
function(quillo_gzipped source output what)
  add_custom_command(
      OUTPUT ${output}
      COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${QUILLO_GZIP} ${source} ${output}
      DEPENDS ${source}
      COMMENT "Compressing ${what}"
      VERBATIM)
endfunction()
quillo_gzipped(${PROJECT_SOURCE_DIR}/docs/quillo.1 ${PROJECT_BINARY_DIR}/quillo.1.gz "the man page quillo(1)")
quillo_gzipped(${PROJECT_SOURCE_DIR}/docs/quillo-door.1 ${PROJECT_BINARY_DIR}/quillo-door.1.gz
               "the man page quillo-door(1)")

# The package's maintainer: the Maintainer field and the changelog's
# signature. Whoever gives a package out sets their own name and address.
set(QUILLO_PACKAGE_MAINTAINER "The QUILLO developers <quillo@example.org>"
    CACHE STRING "The maintainer of the Debian package: Name <address>")
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
quillo_gzipped(${PROJECT_BINARY_DIR}/changelog ${PROJECT_BINARY_DIR}/changelog.gz "the changelog")

# The README as installed: its links lead to the installed recipes and examples.
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/README.md
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/README.md -DOUTPUT=${PROJECT_BINARY_DIR}/README.md
            -P ${PROJECT_SOURCE_DIR}/cmake/installed_readme.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/installed_readme.cmake
    COMMENT "Writing the README as installed"
    VERBATIM)

add_custom_target(quillo_docs DEPENDS ${PROJECT_BINARY_DIR}/quillo.1.gz ${PROJECT_BINARY_DIR}/quillo-door.1.gz
                                      ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_BINARY_DIR}/README.md)
add_dependencies(quillo quillo_docs)
install(FILES ${PROJECT_BINARY_DIR}/quillo.1.gz ${PROJECT_BINARY_DIR}/quillo-door.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_BINARY_DIR}/README.md packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/bbs DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples DESTINATION ${CMAKE_INSTALL_DOCDIR} USE_SOURCE_PERMISSIONS)

# The rotation of the sysop's log, in etc/logrotate.d: /etc/logrotate.d for an
# install into /usr (the package, whose prefix is chosen when CPack installs,
# not when the build is configured), the prefix's own etc otherwise, as
# GNUInstallDirs places a system configuration.
set(QUILLO_LOGROTATE ${PROJECT_SOURCE_DIR}/packaging/logrotate)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(quillo_etc /etc)
  else()
    set(quillo_etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL DESTINATION \"\${quillo_etc}/logrotate.d\" TYPE FILE RENAME quillo
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES \"${QUILLO_LOGROTATE}\")
")

# cpack -G DEB in the build directory: quillo_VERSION_ARCH.deb for /usr, its
# library dependencies found by dpkg-shlibdeps from what the binary links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that collects callers' comments on the door")
# The extended description, as dpkg shows it: lines of at most 72 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "QUILLO is a BBS door: it greets the caller, collects a few lines of
comments, appends them to comment.txt under a dated header and credits
the caller with extra minutes in the BBS's record. It runs as the MS-DOS
program it was designed as, on a small emulated PC that meets Linux
through the sysop's terminal and the caller's line (stdio, an inherited
socket, TCP, or a serial port). It reads DOOR.SYS or DOOR32.SYS.
quillo-door starts it as each kind of BBS needs, from a short command
line; recipes for common BBSes are in /usr/share/doc/quillo/bbs.")
set(CPACK_PACKAGE_CONTACT ${QUILLO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "logrotate, socat, inetutils-telnetd")
# The rotation file is the sysop's to edit: an upgrade keeps the changes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
include(CPack)
