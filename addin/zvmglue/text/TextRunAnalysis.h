#pragma once
// The passes every text store of a block goes through once its characters are in, before it is
// shaped: symbol fonts' characters moved to the codes those fonts map (older content only), the
// analysis, and the automatic rotation of each atom. The justifier's classes come after.
#include <cstdint>

struct SkelvRun;

struct TextRunAnalysis {
    bool remapSymbols = false;
    // The block's line rotation in quarter turns (1 rotate270, 3 rotate90).
    int32_t lineRotation = 0;
};

void AnalyzeTextRun(SkelvRun* run, const TextRunAnalysis& analysis);
