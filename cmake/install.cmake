# SPDX-License-Identifier: Apache-2.0
# Installation: the shared library with its SONAME link, the public header,
# the tool, manual pages, a CMake package exporting corvane::corvane, and a
# pkg-config file.
include(CMakePackageConfigHelpers)

set(CORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/corvane)

install(TARGETS corvane EXPORT corvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/corvane.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(TARGET corvane_tool)
  install(TARGETS corvane_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/man/corvane.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()

# One page describes the whole API; each function name leads to it.
install(FILES ${PROJECT_SOURCE_DIR}/man/corvane.3
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
foreach(fn version keygen seal_envelope open_envelope armor dearmor seal_file
        open_file benchmark)
  set(page ${PROJECT_BINARY_DIR}/man3/corvane_${fn}.3)
  file(WRITE ${page} ".so man3/corvane.3\n")
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
    COMPONENT development)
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

# The .pc file finds the prefix from its own place, so an installed tree can
# be moved (or installed with cmake --install --prefix).
set(CORVANE_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH CORVANE_PC_TO_PREFIX
  ${CMAKE_INSTALL_PREFIX}/${CORVANE_PKGCONFIG_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" CORVANE_PC_TO_PREFIX "${CORVANE_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/corvane.pc.in
  ${PROJECT_BINARY_DIR}/corvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corvane.pc
  DESTINATION ${CORVANE_PKGCONFIG_DIR} COMPONENT development)
