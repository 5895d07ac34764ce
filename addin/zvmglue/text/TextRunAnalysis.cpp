#include "zvmglue/text/TextRunAnalysis.h"

#include "modules/text/SkelvBidi.h"
#include "modules/text/SkelvItemize.h"
#include "modules/text/SkelvRun.h"

namespace {

// A line turned a quarter clockwise is read top to bottom: wide characters are turned back to
// stand upright in it, the others lie along it.
constexpr int32_t kVerticalLine = 3;
constexpr int32_t kUprightInVerticalLine = 1;

}  // namespace

void AnalyzeTextRun(SkelvRun* run, const TextRunAnalysis& analysis) {
    const int32_t count = SkelvRun_GetCount(run);
    if (analysis.remapSymbols) SkelvRun_RemapSymbols(run, 0, count);
    SkelvRun_Analyze(run, 0, count);
    SkelvRun_ResolveRotation(run, 0, count, analysis.lineRotation == kVerticalLine ? kUprightInVerticalLine : 0, 0);
}
