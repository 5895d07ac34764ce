# System libraries from Debian (tools/debian-packages.txt). Found once here so that every
# folder links the same imported targets.
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS log filesystem thread url date_time program_options)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
add_library(Quenth::jsoncpp ALIAS PkgConfig::JSONCPP)
# GSL is header-only; Debian installs it under /usr/include/gsl.
find_path(GSL_INCLUDE_DIR gsl/narrow REQUIRED)
add_library(Quenth::gsl INTERFACE IMPORTED)
set_target_properties(Quenth::gsl PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${GSL_INCLUDE_DIR})
# Duktape (duktape-dev): the package's single-file source, which the engine layer builds with
# options of its own (platform/cef/CMakeLists.txt).
find_path(DUKTAPE_SOURCE_DIR duktape.c PATHS /usr/share/duktape NO_DEFAULT_PATH REQUIRED)

if(QUENTH_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUENTH_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
