# A fuzz-smoke run of one fuzz target (cmake -P), the same on every run: it replays the seed
# corpus, then makes a fixed number of mutations from a fixed seed. New inputs go to a folder in
# the build tree that every run starts empty, never into the committed seeds.
#   -DFUZZER=<program> -DCORPUS=<seeds> -DWORK=<folder> -DARTIFACTS=<prefix> -DRUNS=<n> -DSEED=<n>
foreach(variable FUZZER CORPUS WORK ARTIFACTS RUNS SEED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "QuenthFuzzSmoke.cmake needs -D${variable}=...")
  endif()
endforeach()
# MALLOC_LIMIT_MB (optional): a single allocation above it fails the run, so a decoder that sizes
# storage from a count in its input before reading the elements shows.
set(malloc_limit "")
if(MALLOC_LIMIT_MB)
  set(malloc_limit -malloc_limit_mb=${MALLOC_LIMIT_MB})
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# Addresses feed the coverage and comparison traces too: without address randomisation (where the
# machine allows it) a run of a target that does not read clocks or threads repeats exactly. Many
# containers refuse it; there a run repeats only if its target keeps addresses out of its
# comparisons (offsets instead of pointers) and out of its branches (fuzz targets are built without
# UBSan's vptr check, whose cache is indexed by a hash of the vtable's address), so the log says so.
set(fixed_addresses "")
set(address_note "addresses randomised: setarch --addr-no-randomize refused or missing")
find_program(SETARCH setarch)
if(SETARCH)
  execute_process(COMMAND ${SETARCH} --addr-no-randomize true RESULT_VARIABLE refused OUTPUT_QUIET ERROR_QUIET)
  if(refused EQUAL 0)
    set(fixed_addresses ${SETARCH} --addr-no-randomize)
    set(address_note "addresses fixed")
  endif()
endif()
# The run's output (decoders log every bad input) goes to a file beside the work folder rather than
# through ctest's pipe, which a busy ctest drains late: a target blocked on writing its log would
# count the wait against its per-input time-out.
set(log ${WORK}.log)
# -reload=0: libFuzzer otherwise rereads the work folder every second and runs what it finds
# there, so how many inputs ran between two mutations depended on the machine's load, and a
# loaded run took another path from the same seed.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1 ${fixed_addresses}
          ${FUZZER} -seed=${SEED} -runs=${RUNS} -reload=0 -timeout=10 -rss_limit_mb=2048 ${malloc_limit} -print_final_stats=1
          -artifact_prefix=${ARTIFACTS} ${WORK} ${CORPUS}
  OUTPUT_FILE ${log} ERROR_FILE ${log}
  RESULT_VARIABLE result)
file(READ ${log} output)
string(LENGTH "${output}" length)
if(NOT result EQUAL 0)
  # The end of the log holds the sanitizer's or libFuzzer's report.
  set(tail 20000)
  if(length GREATER tail)
    math(EXPR from "${length} - ${tail}")
    string(SUBSTRING "${output}" ${from} -1 output)
  endif()
  message("${output}")
  message(FATAL_ERROR "${FUZZER} failed (${result}); its log is ${log}, the input that failed is at ${ARTIFACTS}*")
endif()
string(REGEX MATCHALL "(#[0-9]+\tDONE[^\n]*|stat::[^\n]*)" summary "${output}")
list(JOIN summary "\n" summary)
message("${summary}\n${address_note}")
