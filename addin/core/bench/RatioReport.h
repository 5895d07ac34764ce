#pragma once

// Runs the registered benchmarks and prints, after Google Benchmark's own report, each "Ours..."
// case beside its "Peer..." twin with the time ratio (below 1: ours is faster).
void RunBenchmarksWithRatios(int* argc, char** argv);
