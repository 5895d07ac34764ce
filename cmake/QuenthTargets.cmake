# Helpers that every folder uses to declare its targets, so that warnings, labels and
# sanitizer settings stay the same everywhere.

# Warnings as errors apply to our own code only; system headers are included as such.
function(quenth_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # gcc 12 reports std::string copies inlined at -O2 as overlapping (gcc bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# quenth_library(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...]
#                [HEADERS <prefix> <dir> [<prefix> <dir> ...]] [PRIVATE_INCLUDE_DIRS ...])
# A static library with an include folder of its own in the build tree. That folder holds one
# link per header prefix, so that the library's headers are included with its name in front
# ("zmpcommon/bytebuffer.h") and a target sees only the headers of what it links: an include of a
# library it does not link fails to compile. Without HEADERS the prefix is the folder's path below
# QUENTH_HEADER_ROOT when a parent folder sets it (addin/ does: "vm/memory/GC.h"), else the folder's
# name. Every library has a layer in cmake/QuenthLayers.cmake.
function(quenth_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;HEADERS;PRIVATE_INCLUDE_DIRS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quenth_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_HEADERS)
    cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
    if(QUENTH_HEADER_ROOT)
      cmake_path(IS_PREFIX QUENTH_HEADER_ROOT "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE below_root)
      if(NOT below_root OR QUENTH_HEADER_ROOT STREQUAL CMAKE_CURRENT_SOURCE_DIR)
        message(FATAL_ERROR "${name}: ${CMAKE_CURRENT_SOURCE_DIR} is not a folder below ${QUENTH_HEADER_ROOT}")
      endif()
      file(RELATIVE_PATH folder ${QUENTH_HEADER_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(ARG_HEADERS ${folder} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_SOURCES)
    # Headers only.
    add_library(${name} INTERFACE)
    quenth_expose_headers(${name} INTERFACE ${ARG_HEADERS})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
    quenth_expose_headers(${name} PUBLIC ${ARG_HEADERS})
    target_include_directories(${name} PRIVATE ${ARG_PRIVATE_INCLUDE_DIRS})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    quenth_warnings(${name})
  endif()
  quenth_register_target(${name})
endfunction()

# quenth_testing_library(<name> [SOURCES ...] DEPS ...)
# The test doubles of a library, in its testing/ folder and named <library>_testing. Their headers
# are included through the library's own prefix ("zmpcore/testing/X.h"); only tests, fuzz targets,
# benchmarks and other test doubles link them. Without sources it is a header-only library.
function(quenth_testing_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quenth_testing_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT name MATCHES "_testing$")
    message(FATAL_ERROR "${name}: test doubles are named <library>_testing")
  endif()
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    quenth_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  quenth_register_target(${name})
endfunction()

# quenth_expose_headers(<target> PUBLIC|INTERFACE <prefix> <dir> ...)
# Gives <target> its own include folder in which <prefix> names <dir>.
function(quenth_expose_headers target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "${target}: HEADERS takes pairs of a prefix and a folder")
  endif()
  # Links of an earlier configuration (a prefix since renamed) would still resolve: drop them.
  # Only the links go; what they point at is never followed.
  file(GLOB_RECURSE stale LIST_DIRECTORIES true ${root}/*)
  foreach(entry IN LISTS stale)
    if(IS_SYMLINK ${entry})
      file(REMOVE ${entry})
    endif()
  endforeach()
  set(prefixes "")
  while(pairs)
    list(POP_FRONT pairs prefix dir)
    if(NOT IS_DIRECTORY ${dir})
      message(FATAL_ERROR "${target}: header folder ${dir} does not exist")
    endif()
    get_property(taken GLOBAL PROPERTY QUENTH_PREFIX_${prefix})
    if(taken)
      message(FATAL_ERROR "${target}: header prefix \"${prefix}\" is taken by ${taken}")
    endif()
    set_property(GLOBAL PROPERTY QUENTH_PREFIX_${prefix} ${target})
    set(link ${root}/${prefix})
    cmake_path(GET link PARENT_PATH parent)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${dir} ${link} SYMBOLIC)
    list(APPEND prefixes ${prefix})
    set_property(GLOBAL APPEND PROPERTY QUENTH_HEADER_DIRS "${target}|${prefix}|${dir}")
  endwhile()
  target_include_directories(${target} ${scope} ${root})
  set_property(TARGET ${target} PROPERTY QUENTH_HEADER_PREFIXES ${prefixes})
endfunction()

# Records the folder of a test, fuzz target or benchmark that this configuration does not build,
# with what it would link, so that the layer test still checks its includes.
function(quenth_register_unbuilt)
  string(REPLACE ";" "|" deps "${ARGN}")
  set_property(GLOBAL APPEND PROPERTY QUENTH_UNBUILT "${CMAKE_CURRENT_SOURCE_DIR}|${deps}")
endfunction()

# Records a target of ours with the folder its sources live in, for the layer check.
function(quenth_register_target name)
  set_property(GLOBAL APPEND PROPERTY QUENTH_TARGETS ${name})
  set_property(TARGET ${name} PROPERTY QUENTH_SOURCE_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# quenth_test(<name> SOURCES ... [DEPS ...] [LABELS unit|integration|tsan ...] [TIMEOUT s])
# A GoogleTest program whose cases ctest lists one by one. Cases are listed at build time so
# that label filters (the tsan run) see them.
function(quenth_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT QUENTH_BUILD_TESTS)
    quenth_register_unbuilt(${ARG_DEPS})
    return()
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  quenth_warnings(${name})
  # gtest's assertions carry their own else-blocker, which gcc does not see: it takes every
  # "if (c) EXPECT_EQ(...);" for an ambiguous else.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-dangling-else)
  endif()
  quenth_register_target(${name})
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(quenth_tsan_tests ${name})
  endif()
  gtest_discover_tests(${name}
    TEST_LIST ${name}_TESTS
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # Labels and environment are lists, which the discovery script would flatten into the property
  # list; they are set by a script of our own that ctest reads after the discovered cases.
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\"\n"
    "    ENVIRONMENT \"QUENTH_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUENTH_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# quenth_fuzzer(<name> SOURCES ... [DEPS ...] [CORPUS dir] [RUNS n] [MALLOC_LIMIT_MB n])
# A libFuzzer target; it also runs as a fuzz-smoke test that replays its corpus and then makes
# RUNS seeded mutations (10000 by default; fewer for slow targets), the same ones every run.
# Open-ended fuzzing is for the fuzz preset (README).
# A fuzz target's libraries of this project must all be built where fuzz targets are (a testing
# library that returns early without tests would otherwise turn into a bare -l at link time).
function(_quenth_check_fuzzer_deps name)
  foreach(dep IN LISTS ARGN)
    if(NOT TARGET ${dep} AND NOT dep MATCHES "::|^-|/|\\.")
      message(FATAL_ERROR "fuzz target ${name} links ${dep}, which this configuration does not build")
    endif()
  endforeach()
endfunction()

function(quenth_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS;RUNS;MALLOC_LIMIT_MB" "SOURCES;DEPS" ${ARGN})
  if(NOT QUENTH_BUILD_FUZZERS)
    quenth_register_unbuilt(${ARG_DEPS})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  # Deferred arguments are read when the call runs: write the values into the call itself.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _quenth_check_fuzzer_deps ${name} ${ARG_DEPS})")
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # UBSan's vptr check branches on a hash of the object's vtable address into a process-wide
  # cache; counted as coverage, that branch made a run's path depend on where the program was
  # loaded. Code instrumented for coverage goes without it.
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link -fno-sanitize=vptr)
  quenth_warnings(${name})
  quenth_register_target(${name})
  if(NOT ARG_CORPUS)
    set(ARG_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  if(NOT ARG_RUNS)
    set(ARG_RUNS 10000)
  endif()
  # New inputs go to the first folder, in the build tree, never into the committed seeds.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  add_test(NAME fuzz_smoke.${name}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DCORPUS=${ARG_CORPUS} -DWORK=${work}
            -DARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/${name}- -DRUNS=${ARG_RUNS} -DSEED=1
            -DMALLOC_LIMIT_MB=${ARG_MALLOC_LIMIT_MB}
            -P ${PROJECT_SOURCE_DIR}/cmake/QuenthFuzzSmoke.cmake)
  set_tests_properties(fuzz_smoke.${name} PROPERTIES LABELS fuzz-smoke TIMEOUT 600)
  file(MAKE_DIRECTORY ${work})
endfunction()

# quenth_bench(<name> SOURCES ... [DEPS ...])
# Every benchmark has a smoke run, the ctest bench_smoke.<name> (label bench-smoke): one
# iteration of each case, or the benchmark's own SMOKE_ARGS, failing when a case reports an error.
# NO_SMOKE is for a program that is no benchmark of its own (a tool a comparison script drives)
# or that needs what a test machine lacks; its CMakeLists says which.
function(quenth_bench name)
  cmake_parse_arguments(ARG "NO_SMOKE" "" "SOURCES;DEPS;SMOKE_ARGS" ${ARGN})
  if(NOT QUENTH_BUILD_BENCH)
    quenth_register_unbuilt(${ARG_DEPS})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  quenth_warnings(${name})
  quenth_register_target(${name})
  if(NOT ARG_NO_SMOKE)
    if(NOT ARG_SMOKE_ARGS)
      set(ARG_SMOKE_ARGS --benchmark_min_time=0 --benchmark_repetitions=1)
    endif()
    add_test(NAME bench_smoke.${name} COMMAND ${name} ${ARG_SMOKE_ARGS})
    set_tests_properties(bench_smoke.${name} PROPERTIES LABELS bench-smoke TIMEOUT 300
      FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
  endif()
endfunction()

# Test programs labelled tsan are also built in the tsan preset through this one target.
if(NOT TARGET quenth_tsan_tests)
  add_custom_target(quenth_tsan_tests)
endif()

# quenth_link_unsanitized(<target> <library> ...)
# Links <target> (a module that another program loads) with the libraries and what they link. In
# a sanitizer configuration that program carries no sanitizer runtime, so the target links copies
# of our libraries compiled a second time without sanitizers (<library>_nosan, made once, from the
# same sources, include folders, definitions and options less the sanitizer flags); elsewhere it
# links the libraries themselves (everything is position-independent). The copies are made when
# the whole tree is declared, so the call may come before the libraries.
function(quenth_link_unsanitized target)
  if(NOT QUENTH_SANITIZER_FLAGS)
    target_link_libraries(${target} PRIVATE ${ARGN})
    return()
  endif()
  set_property(TARGET ${target} APPEND PROPERTY QUENTH_UNSANITIZED_LINKS ${ARGN})
  # A deferred call's arguments are read when it runs: the target's name goes in as text now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _quenth_link_copies [[${target}]])")
endfunction()

function(_quenth_link_copies target)
  get_property(libraries TARGET ${target} PROPERTY QUENTH_UNSANITIZED_LINKS)
  set(copies "")
  foreach(library IN LISTS libraries)
    _quenth_unsanitized_item(${library} copy)
    list(APPEND copies ${copy})
  endforeach()
  target_link_libraries(${target} PRIVATE ${copies})
endfunction()

# The copy of one entry of a link list: our libraries become their copies, anything else stays.
function(_quenth_unsanitized_item item out)
  if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
    _quenth_unsanitized_item(${CMAKE_MATCH_1} inner)
    set(${out} "$<LINK_ONLY:${inner}>" PARENT_SCOPE)
    return()
  endif()
  if(TARGET ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
  endif()
  get_property(ours GLOBAL PROPERTY QUENTH_TARGETS)
  if(NOT TARGET ${item} OR NOT item IN_LIST ours)
    set(${out} ${item} PARENT_SCOPE)
    return()
  endif()
  set(copy ${item}_nosan)
  set(${out} ${copy} PARENT_SCOPE)
  if(TARGET ${copy})
    return()
  endif()
  get_target_property(type ${item} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    add_library(${copy} INTERFACE)
  else()
    get_target_property(sources ${item} SOURCES)
    get_target_property(source_dir ${item} SOURCE_DIR)
    set(absolute "")
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      list(APPEND absolute ${source})
    endforeach()
    add_library(${copy} STATIC EXCLUDE_FROM_ALL ${absolute})
    _quenth_copy_properties(${item} ${copy} INCLUDE_DIRECTORIES SYSTEM_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
                            COMPILE_FEATURES COMPILE_OPTIONS LINK_LIBRARIES)
  endif()
  _quenth_copy_properties(${item} ${copy} INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
                          INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_FEATURES
                          INTERFACE_LINK_LIBRARIES)
endfunction()

# Copies the properties of <from> to <to>: link lists name the copies of our libraries, compile
# options lose the sanitizer flags, the rest is taken as it is.
function(_quenth_copy_properties from to)
  foreach(property IN LISTS ARGN)
    get_target_property(value ${from} ${property})
    if(NOT value)
      set(value "")
    endif()
    if(property MATCHES "LINK_LIBRARIES$")
      set(mapped "")
      foreach(link IN LISTS value)
        _quenth_unsanitized_item(${link} link_copy)
        list(APPEND mapped ${link_copy})
      endforeach()
      set(value ${mapped})
    elseif(property STREQUAL "COMPILE_OPTIONS")
      list(REMOVE_ITEM value ${QUENTH_SANITIZER_FLAGS})
    endif()
    set_property(TARGET ${to} PROPERTY ${property} "${value}")
  endforeach()
endfunction()

# The test binary `target` run once more on the collector that collects at every allocation, so a
# pointer the collector cannot see shows as a freed object; extra arguments go to the binary.
# SHARDS n splits the run into n tests, <name>.0 .. <name>.n-1, each a few minutes at most on a
# loaded machine; the time-out is for a hang, not for a slow collector.
function(quenth_every_allocation_test name target)
  cmake_parse_arguments(ARG "" "SHARDS" "" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  if(NOT ARG_SHARDS)
    add_test(NAME ${name} COMMAND ${target} ${ARG_UNPARSED_ARGUMENTS})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT QUENTH_ADDIN_GC=greedy LABELS unit TIMEOUT 900)
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}.${shard} COMMAND ${target} ${ARG_UNPARSED_ARGUMENTS})
    set_tests_properties(${name}.${shard} PROPERTIES
      ENVIRONMENT "QUENTH_ADDIN_GC=greedy;GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}"
      LABELS unit TIMEOUT 900)
  endforeach()
endfunction()
