# Sourced by tools/run and tools/test from the repository's root: how many jobs builds and test
# runs use (all cores unless CMake's and CTest's own variables say otherwise), and how builds use
# the compiler cache. A developer's clones share it (paths taken relative to the clone). Under CI=true it is
# off, so that every object of the run is compiled from this clone's sources and a break cannot
# hide behind an earlier compile.
if [ "${CI:-}" = true ]; then
  export CCACHE_DISABLE=1
  unset CCACHE_BASEDIR CCACHE_NOHASHDIR
else
  # Clones share the cache, so a compile is looked up by its preprocessed text: the direct mode's
  # lists of headers can name another clone's files, and then hand out an object built from that
  # clone's headers.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_NODIRECT=1
fi
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
