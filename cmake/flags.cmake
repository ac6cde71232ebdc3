# SPDX-License-Identifier: Apache-2.0
# Compiler and linker flags for every target: the warnings (one INTERFACE
# target), the sanitizer of the build (one cache variable) and the hardening
# every shipped artefact carries.

# --- Warnings ---------------------------------------------------------------
option(CORVANE_WERROR "Treat warnings as errors (CI turns this on)" OFF)

# Every target of the project links corvane_warnings. Aggregates initialised
# with their leading members only are idiomatic C++20 here (the rest take
# their default member initialisers), so -Wmissing-field-initializers would
# only be noise; signed/unsigned conversions are left to -Wconversion's
# narrowing checks rather than flagged at every size_t comparison.
add_library(corvane_warnings INTERFACE)
target_compile_options(corvane_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wformat=2
  -Wcast-qual -Wno-missing-field-initializers
  $<$<BOOL:${CORVANE_WERROR}>:-Werror>)
# GCC 12 at -O2 reports a -Wrestrict overlap inside std::string's own
# char_traits copy that cannot happen (a GCC 12 regression, gone in 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(corvane_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

# --- Sanitizers -------------------------------------------------------------
set(CORVANE_SANITIZE "" CACHE STRING
  "Sanitizers for every target: address,undefined or thread (empty: none)")
set_property(CACHE CORVANE_SANITIZE PROPERTY STRINGS
  "" "address,undefined" "address" "undefined" "thread")
set(CORVANE_SANITIZE_FLAGS "")
if(CORVANE_SANITIZE)
  if(NOT CORVANE_SANITIZE MATCHES "^(address,undefined|address|undefined|thread)$")
    message(FATAL_ERROR "CORVANE_SANITIZE=${CORVANE_SANITIZE}: expected "
      "address,undefined, address, undefined or thread")
  endif()
  set(CORVANE_SANITIZE_FLAGS -fsanitize=${CORVANE_SANITIZE}
    -fno-omit-frame-pointer)
  if(NOT CORVANE_SANITIZE STREQUAL "thread")
    # A finding stops the test at once instead of scrolling past.
    list(APPEND CORVANE_SANITIZE_FLAGS -fno-sanitize-recover=all)
  endif()
  add_compile_options(${CORVANE_SANITIZE_FLAGS})
  add_link_options(${CORVANE_SANITIZE_FLAGS})
endif()
if(CORVANE_BUILD_FUZZ)
  # Coverage for libFuzzer in every object; the fuzz targets alone link its
  # driver (-fsanitize=fuzzer).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# --- Hardening --------------------------------------------------------------
# What Debian's hardening (dpkg-buildflags, hardening=+all) gives, in every
# build: stack protector, stack clash protection, -fcf-protection (endbr64
# and the CET markings of our objects; Debian 12's start files carry none, so
# the linked files are unmarked and CET is not enforced), format checks, full
# RELRO with BIND_NOW, a non-executable stack, and PIE executables. tests/build/check_hardening.sh reads it back from the
# ELF files.
add_compile_options(-fstack-protector-strong -fstack-clash-protection
  -fcf-protection=full -Wformat -Werror=format-security)
# _FORTIFY_SOURCE needs optimisation, and under a sanitizer the checked
# variants would hide the accesses the sanitizer is there to see. -U first, so
# an environment that already sets a level (CPPFLAGS) gets no redefinition.
if(NOT CORVANE_SANITIZE)
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>"
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
