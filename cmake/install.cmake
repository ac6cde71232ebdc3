# SPDX-License-Identifier: Apache-2.0
# Installation: the shared library with its SONAME link, the public header,
# the tool with its shell completions, manual pages, a CMake package
# exporting corvane::corvane, a pkg-config file and the licence. Three
# components, one per Debian package (cmake/package.cmake): runtime (the
# library), development (what a program building against it needs) and tool.
include(CMakePackageConfigHelpers)

set(CORVANE_LICENSE Apache-2.0)
set(CORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/corvane)
set(CORVANE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc)
# The Debian package of each component.
set(CORVANE_RUNTIME_PACKAGE libcorvane${PROJECT_VERSION_MAJOR})
set(CORVANE_DEVELOPMENT_PACKAGE libcorvane-dev)
set(CORVANE_TOOL_PACKAGE corvane)

install(TARGETS corvane EXPORT corvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/corvane.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# Installed documents are compressed as Debian wants them (gzip -9n: the
# best compression, no name or time stamp, so every build makes the same
# bytes); man and zless read them as they are.
find_program(CORVANE_GZIP gzip REQUIRED)
function(corvane_gzip file)
  execute_process(COMMAND ${CORVANE_GZIP} -9nf ${file}
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Both manual pages carry the project's version in their footer, written
# here from project(VERSION), so the two pages and the packages agree.
set(CORVANE_MAN_DIR ${PROJECT_BINARY_DIR}/man)
foreach(page corvane.1 corvane.3)
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  file(READ ${source} text)
  string(REGEX REPLACE "\n\\.TH CORVANE ([0-9]) \"([^\"]*)\" \"[^\"]*\""
    "\n.TH CORVANE \\1 \"\\2\" \"corvane ${PROJECT_VERSION}\"" versioned "${text}")
  if(versioned STREQUAL text AND NOT text MATCHES "\"corvane ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "${source}: no .TH CORVANE line to put the version in")
  endif()
  file(WRITE ${CORVANE_MAN_DIR}/${page} "${versioned}")
  corvane_gzip(${CORVANE_MAN_DIR}/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endforeach()

# Where zsh looks for _corvane, relative to the prefix (-D to choose another):
# Debian's zsh searches /usr/share/zsh/vendor-completions for packages, not
# /usr/share/zsh/site-functions; under any other prefix, site-functions
# (/usr/local/share/zsh/site-functions is on Debian's path, and a zsh built
# for a prefix searches its own).
if(NOT CORVANE_ZSH_COMPLETION_DIR)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(CORVANE_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
  else()
    set(CORVANE_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions)
  endif()
endif()

if(TARGET corvane_tool)
  install(TARGETS corvane_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT tool)
  install(FILES ${CORVANE_MAN_DIR}/corvane.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  # Each shell's completions where that shell looks for them.
  set(completions ${PROJECT_SOURCE_DIR}/completions)
  install(FILES ${completions}/corvane.bash
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
    RENAME corvane COMPONENT tool)
  install(FILES ${completions}/_corvane
    DESTINATION ${CORVANE_ZSH_COMPLETION_DIR} COMPONENT tool)
  set_property(TARGET corvane_tool PROPERTY CORVANE_ZSH_COMPLETION_DIR
    ${CORVANE_ZSH_COMPLETION_DIR})
  install(FILES ${completions}/corvane.fish
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d
    COMPONENT tool)
  # The one-file page that opens and seals in a browser, from the disk.
  if(TARGET corvane_page)
    install(FILES ${CORVANE_PAGE}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/corvane COMPONENT tool)
  endif()
endif()

# One page describes the whole API; each exported function's page is a
# symbolic link to it, so `man corvane_seal_envelope` and `man -l` of the
# installed file both open it.
install(FILES ${CORVANE_MAN_DIR}/corvane.3.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
file(MAKE_DIRECTORY ${CORVANE_MAN_DIR}/links)
foreach(fn ${CORVANE_EXPORTS})
  file(CREATE_LINK corvane.3.gz ${CORVANE_MAN_DIR}/links/${fn}.3.gz SYMBOLIC)
  install(FILES ${CORVANE_MAN_DIR}/links/${fn}.3.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
endforeach()

install(EXPORT corvaneTargets NAMESPACE corvane::
  DESTINATION ${CORVANE_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/corvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/corvaneConfig.cmake
  INSTALL_DESTINATION ${CORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/corvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/corvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/corvaneConfigVersion.cmake
  DESTINATION ${CORVANE_CMAKE_DIR} COMPONENT development)

# The .pc file names the prefix it is installed under (prefix=/usr in the
# Debian package, whatever --prefix gives to cmake --install), as the
# distribution's own files do: filled in at install time, when the prefix is
# known. The library links libcrypto privately; a static link needs it.
set(CORVANE_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(CORVANE_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/corvane.pc.in
  ${PROJECT_BINARY_DIR}/corvane.pc.in @ONLY)
install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/corvane.pc.in\"
  \"${PROJECT_BINARY_DIR}/corvane.pc\" @ONLY)" COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/corvane.pc
  DESTINATION ${CORVANE_PKGCONFIG_DIR} COMPONENT development)

# The licence and the package history, in each component under the name of
# its package, as Debian lays them out (/usr/share/doc/PACKAGE/).
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in
  ${PROJECT_BINARY_DIR}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog
  ${PROJECT_BINARY_DIR}/changelog.Debian COPYONLY)
corvane_gzip(${PROJECT_BINARY_DIR}/changelog.Debian)
foreach(component runtime development tool)
  if(component STREQUAL tool AND NOT TARGET corvane_tool)
    continue()
  endif()
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_BINARY_DIR}/copyright
                ${PROJECT_BINARY_DIR}/changelog.Debian.gz
    DESTINATION ${CORVANE_DOC_DIR}/${CORVANE_${upper}_PACKAGE}
    COMPONENT ${component})
  # What lintian should not report of a package built here (reasons inside);
  # only in the Debian layout the package preset installs.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides/${CORVANE_${upper}_PACKAGE}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
      COMPONENT ${component})
  endif()
endforeach()
