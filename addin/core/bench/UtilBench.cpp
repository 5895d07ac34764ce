// The core's services beside their peers: intervals, the PNG writer beside libpng and the regex
// wrappers beside PCRE2 called directly.
#include "RatioReport.h"

int main(int argc, char** argv) {
    RunBenchmarksWithRatios(&argc, argv);
    return 0;
}
