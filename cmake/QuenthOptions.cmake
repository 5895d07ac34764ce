# Build-wide switches, set by the presets.
set(QUENTH_SANITIZE "" CACHE STRING "Sanitizers for our code and tests: address;undefined, thread, or empty")
option(QUENTH_FUZZ_INSTRUMENT "Instrument our libraries for coverage-guided fuzzing (clang)" OFF)
option(QUENTH_BUILD_FUZZERS "Build the libFuzzer targets (clang)" OFF)
option(QUENTH_BUILD_BENCH "Build the benchmarks" OFF)
option(QUENTH_BUILD_TESTS "Build the tests" ON)

find_program(QUENTH_CCACHE ccache)
if(QUENTH_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QUENTH_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUENTH_CCACHE})
endif()

set(QUENTH_SANITIZER_FLAGS "")
if(QUENTH_SANITIZE)
  string(REPLACE ";" "," _san "${QUENTH_SANITIZE}")
  set(QUENTH_SANITIZER_FLAGS -fsanitize=${_san} -fno-omit-frame-pointer)
  if("undefined" IN_LIST QUENTH_SANITIZE)
    list(APPEND QUENTH_SANITIZER_FLAGS -fno-sanitize-recover=all)
  endif()
endif()
if(QUENTH_FUZZ_INSTRUMENT)
  # Without the vptr check: its type cache, indexed by a hash of vtable addresses, is a branch
  # that coverage would count, and runs of one seed would part where the program was loaded.
  list(APPEND QUENTH_SANITIZER_FLAGS -fsanitize=fuzzer-no-link -fno-sanitize=vptr)
endif()
# Sanitizers apply to everything we compile and link, so that libraries and tests agree.
add_compile_options(${QUENTH_SANITIZER_FLAGS})
add_link_options(${QUENTH_SANITIZER_FLAGS})
if(QUENTH_BUILD_FUZZERS AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (libFuzzer)")
endif()
