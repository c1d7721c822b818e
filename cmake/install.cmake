# Installation, the Debian package, and the tests of both.
#
# Layout under the prefix: the programs in bin/, the man pages in
# share/man/man1 and man5, the documentation and the commented sample
# configuration in share/doc/quaymark/. Nothing goes to /etc: the program
# reads only the configuration beside the path it was called by, so a site
# directory holds a link to bin/quaymark and its own quaymark.cfg.
include(GNUInstallDirs)

set(QUAYMARK_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quaymark)

install(TARGETS quaymark quaymark-dos quaymark-tool quaymark-srif RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

file(GLOB QUAYMARK_MAN1 CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
file(GLOB QUAYMARK_MAN5 CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.5)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/mailer-recipes.md
        DESTINATION ${QUAYMARK_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/quaymark.cfg
        DESTINATION ${QUAYMARK_DOC_DIR}/examples)

# The Debian package and the tests of the installation are the POSIX
# host's; a Windows build gathers its programs in dist/ instead.
if(WIN32)
  install(FILES ${QUAYMARK_MAN1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${QUAYMARK_MAN5} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
  return()
endif()

# Man pages and the changelog go compressed, as Debian wants them (gzip -n:
# no name or time stamp, so a build gives the same bytes every time).
# quaymark-dos has its page as a link to quaymark's, which covers both.
set(QUAYMARK_GZ_DIR ${CMAKE_BINARY_DIR}/compressed)
set(QUAYMARK_GZ_FILES)
function(quaymark_gzip source name)
  add_custom_command(OUTPUT ${QUAYMARK_GZ_DIR}/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${QUAYMARK_GZ_DIR}
                     COMMAND sh -c "gzip -9nc \"$0\" >\"$1\"" ${source} ${QUAYMARK_GZ_DIR}/${name}.gz
                     DEPENDS ${source} VERBATIM)
  set(QUAYMARK_GZ_FILES ${QUAYMARK_GZ_FILES} ${QUAYMARK_GZ_DIR}/${name}.gz PARENT_SCOPE)
endfunction()
foreach(page ${QUAYMARK_MAN1} ${QUAYMARK_MAN5})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*\\." "" section ${name})
  quaymark_gzip(${page} ${name})
  install(FILES ${QUAYMARK_GZ_DIR}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
quaymark_gzip(${CMAKE_SOURCE_DIR}/cmake/debian/changelog changelog)
add_custom_command(OUTPUT ${QUAYMARK_GZ_DIR}/quaymark-dos.1.gz
                   COMMAND ${CMAKE_COMMAND} -E create_symlink quaymark.1.gz ${QUAYMARK_GZ_DIR}/quaymark-dos.1.gz
                   DEPENDS ${QUAYMARK_GZ_DIR}/quaymark.1.gz VERBATIM)
add_custom_target(quaymark_compressed ALL DEPENDS ${QUAYMARK_GZ_FILES} ${QUAYMARK_GZ_DIR}/quaymark-dos.1.gz)
install(FILES ${QUAYMARK_GZ_DIR}/quaymark-dos.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUAYMARK_GZ_DIR}/changelog.gz DESTINATION ${QUAYMARK_DOC_DIR})

# The copyright file in Debian's machine-readable form, its licence the
# text of LICENSE below its title and copyright line.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE QUAYMARK_LICENSE)
string(FIND "${QUAYMARK_LICENSE}" "Permission is hereby granted" QUAYMARK_GRANT)
string(SUBSTRING "${QUAYMARK_LICENSE}" ${QUAYMARK_GRANT} -1 QUAYMARK_LICENSE)
string(STRIP "${QUAYMARK_LICENSE}" QUAYMARK_LICENSE)
string(REPLACE "\n\n" "\n.\n" QUAYMARK_LICENSE "${QUAYMARK_LICENSE}")
string(REPLACE "\n" "\n " QUAYMARK_LICENSE "${QUAYMARK_LICENSE}")
set(QUAYMARK_CONTACT "The Quaymark developers <developers@quaymark.invalid>")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quaymark
Upstream-Contact: ${QUAYMARK_CONTACT}

Files: *
Copyright: 2026 The Quaymark developers
License: Expat
 ${QUAYMARK_LICENSE}
")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${QUAYMARK_DOC_DIR})

# Programs linked statically (QUAYMARK_STATIC_LINK) carry the one override
# of Debian's checker that they need, with its reason.
if(QUAYMARK_STATIC_LINK)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME quaymark)
  set(QUAYMARK_LINKING static)
else()
  set(QUAYMARK_LINKING dynamic)
endif()

# The Debian package: cpack -G DEB, or make package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quaymark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUAYMARK_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUAYMARK_CONTACT}")
set(CPACK_PACKAGE_VENDOR "The Quaymark developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file-request handler for FidoNet mail systems")
set(CPACK_PACKAGE_DESCRIPTION [=[Quaymark is started by a FidoNet site's mail system for each service request
of a calling node. It sends the requested files as file-attach netmail
messages, within the caller's limits on files and bytes, cancels files that
wait for the caller, and lists them with their sizes. Callers are admitted by
address and password, or as public callers.

quaymark-srif is the request processor that binkd runs for each file
request (SRIF): it serves the caller's request list under the same rules
and names the files in binkd's response list, to be sent in the same
session.

The package holds quaymark, its 16-bit build quaymark-dos, quaymark-srif,
the companion tool quaymark-tool (which also makes a site for Debian's
binkd), the man pages, a commented sample configuration and recipes for
the mail system and the tosser.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stops cpack with a clear message where Depends cannot be computed.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package-tools.cmake)
# Files of the package are owned by root, whoever builds it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(QUAYMARK_TESTS)
  set(QUAYMARK_TEST_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/tests)

  # The sample configuration loads and serves a site, in both profiles.
  foreach(program quaymark quaymark-dos)
    add_test(NAME install.sample_site_${program}
             COMMAND sh ${QUAYMARK_TEST_SCRIPTS}/sample-site.sh $<TARGET_FILE:${program}>
                     ${CMAKE_SOURCE_DIR}/doc $<TARGET_FILE:quaymark-tool>)
  endforeach()

  # The README's and the recipes' setup commands work as written.
  foreach(doc "README.md;README" "doc/mailer-recipes.md;recipes")
    list(GET doc 0 file)
    list(GET doc 1 name)
    add_test(NAME install.doc_setup_${name}
             COMMAND sh ${QUAYMARK_TEST_SCRIPTS}/doc-setup.sh ${CMAKE_SOURCE_DIR}/${file} ${name}
                     $<TARGET_FILE:quaymark-tool> $<TARGET_FILE:quaymark>)
  endforeach()

  # The README's binkd setup as written, on Debian's binkd as Debian runs
  # it: as the user ftn, from its init script and in its systemd unit's
  # sandbox, polled by a second binkd on 127.0.0.1. Needs root.
  foreach(mode initscript unit)
    add_test(NAME install.doc_setup_binkd_${mode}
             COMMAND sh ${QUAYMARK_TEST_SCRIPTS}/doc-setup-binkd.sh ${CMAKE_SOURCE_DIR}/README.md ${mode}
                     $<TARGET_FILE:quaymark-tool> $<TARGET_FILE:quaymark> $<TARGET_FILE:quaymark-srif>)
    set_tests_properties(install.doc_setup_binkd_${mode} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
  endforeach()

  # The demo shows what it runs, and keeps its site only when asked.
  add_test(NAME install.demo
           COMMAND sh ${QUAYMARK_TEST_SCRIPTS}/demo.sh ${CMAKE_SOURCE_DIR}/demo/run-demo ${CMAKE_BINARY_DIR})
  set_tests_properties(install.demo PROPERTIES SKIP_RETURN_CODE 77)

  # Every man page lints clean; skipped where groff or man is missing.
  foreach(page ${QUAYMARK_MAN1} ${QUAYMARK_MAN5})
    get_filename_component(name ${page} NAME)
    add_test(NAME install.man_lint.${name} COMMAND sh ${QUAYMARK_TEST_SCRIPTS}/man-lint.sh ${page})
    set_tests_properties(install.man_lint.${name} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()

  # An installation into a scratch prefix holds every file and runs.
  add_test(NAME install.prefix
           COMMAND sh ${QUAYMARK_TEST_SCRIPTS}/install-prefix.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR} ${QUAYMARK_LINKING})
  set_tests_properties(install.prefix PROPERTIES RESOURCE_LOCK quaymark_install)

  # The package of a sanitized build would need the sanitizers' runtime:
  # only the plain build's package is checked.
  if(NOT QUAYMARK_SANITIZE)
    add_test(NAME install.package
             COMMAND sh ${QUAYMARK_TEST_SCRIPTS}/package.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}
                     ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION} ${QUAYMARK_LINKING})
    set_tests_properties(install.package PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK quaymark_install)
    # Debian's checker accepts the package.
    add_test(NAME install.lintian
             COMMAND sh ${QUAYMARK_TEST_SCRIPTS}/lintian.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
    set_tests_properties(install.lintian PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK quaymark_install)
  endif()
endif()
