// Bidirectional levels: every paragraph of a run gets its embedding levels by the Unicode
// bidirectional algorithm (isolates, paired brackets, depth 125). Nested runs are resolved with
// the run that holds them; elements that are not characters take part as white space.
#pragma once

#include "modules/text/SkelvRun.h"

constexpr int32_t kSkelvBidiAL = 0;
constexpr int32_t kSkelvBidiAN = 1;
constexpr int32_t kSkelvBidiB = 2;
constexpr int32_t kSkelvBidiBN = 3;
constexpr int32_t kSkelvBidiCS = 4;
constexpr int32_t kSkelvBidiEN = 5;
constexpr int32_t kSkelvBidiES = 6;
constexpr int32_t kSkelvBidiET = 7;
constexpr int32_t kSkelvBidiL = 8;
constexpr int32_t kSkelvBidiLRE = 9;
constexpr int32_t kSkelvBidiLRO = 10;
constexpr int32_t kSkelvBidiNSM = 11;
constexpr int32_t kSkelvBidiON = 12;
constexpr int32_t kSkelvBidiPDF = 13;
constexpr int32_t kSkelvBidiR = 14;
constexpr int32_t kSkelvBidiRLE = 15;
constexpr int32_t kSkelvBidiRLO = 16;
constexpr int32_t kSkelvBidiS = 17;
constexpr int32_t kSkelvBidiWS = 18;
constexpr int32_t kSkelvBidiFSI = 19;
constexpr int32_t kSkelvBidiLRI = 20;
constexpr int32_t kSkelvBidiPDI = 21;
constexpr int32_t kSkelvBidiRLI = 22;

struct SkelvBidiArrays {
    int32_t* cls;
    int32_t* initial;
    int32_t* level;
    int32_t* next;
    int32_t* bracket;
    int32_t* partner;  // scratch: an opening bracket's closing one, by position in its sequence
    int32_t* work;     // scratch: the indices of one sequence
    int32_t length;
};

// Levels of every paragraph of [first, end), then the analysis passes: atoms (clusters), word
// boundaries, scripts and automatic kerning.
void SkelvRun_Analyze(SkelvRun* run, int32_t first, int32_t end);
// The levels alone, the first step of SkelvRun_Analyze.
void SkelvBidi_ResolveLevels(SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvBidi_FindParagraphEnd(SkelvRun* run, int32_t start, int32_t end);
int32_t SkelvBidi_IsLeftToRightOnly(const SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvBidi_CountElements(const SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvBidi_FirstStrong(const SkelvRun* run, int32_t first, int32_t end);
void SkelvBidi_ResolveSequence(int32_t start, int32_t end, int32_t length, int32_t paragraphLevel,
                               SkelvBidiArrays* arrays);
int32_t SkelvBidi_WriteLevels(SkelvRun* run, int32_t first, int32_t end, const int32_t* levels, int32_t index,
                              int32_t paragraphLevel);
