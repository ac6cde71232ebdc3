# SPDX-License-Identifier: Apache-2.0
# Debian packages from a release build (the `package` preset installs under
# /usr): `cpack -G DEB` in the build directory makes one package per install
# component, each depending on what its binaries load (dpkg-shlibdeps).
#   libcorvane1     the shared library            (runtime)
#   libcorvane-dev  header, .so link, CMake and pkg-config files, corvane(3)
#   corvane         the tool, corvane(1), bash, zsh and fish completions,
#                   the one-file browser page
# tests/packaging/deb_test.sh builds, checks and installs them.
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "The Corvane developers")
set(CPACK_PACKAGE_CONTACT "The Corvane developers <corvane@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET corvane_tool)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file in the library's package (the only one with a shared object),
# so that packages built against the library depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(corvane_summary "seal messages into self-contained encrypted envelopes")
set(corvane_about "Corvane seals a message into one encrypted, authenticated envelope
that carries everything needed to open it, and opens it again, through a
small C interface and a command-line tool.")
set(corvane_exact "${CORVANE_RUNTIME_PACKAGE} (= ${PROJECT_VERSION}-1)")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${CORVANE_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# CPack's postinst and postrm run ldconfig too; the trigger is what Debian
# asks of a library package.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${corvane_summary} - library
${corvane_about}
This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${CORVANE_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# corvane.pc requires libcrypto's own .pc (for a static link), which
# libssl-dev holds.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${corvane_exact}, libssl-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "${corvane_summary} - development files
${corvane_about}
This package holds the header, the CMake package, the pkg-config file and
the manual page corvane(3).")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${CORVANE_TOOL_PACKAGE})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# The tool has the engine built in: dpkg-shlibdeps finds all it links
# (libcrypto, GMime, zxcvbn, libc) in the system, and nothing of ours.
set(CPACK_DEBIAN_TOOL_DESCRIPTION "${corvane_summary} - command-line tool
${corvane_about}
This package holds the corvane tool, its manual page corvane(1), its
completions for bash, zsh and fish, and /usr/share/corvane/corvane.html,
one page that opens and seals envelopes in a browser, offline.")

include(CPack)
