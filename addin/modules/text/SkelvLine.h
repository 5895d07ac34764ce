// Line composition: break classification once per paragraph (each boundary becomes no break,
// opportunity or mandatory break), then one call per line that measures clusters into a line
// measure, keeps the best place to end, lets the justifier judge and spreads the spacing.
#pragma once

#include "modules/text/Skelv.h"
#include "modules/text/SkelvMeasure.h"

struct SkelvRun;
struct SkelvJustifier;

struct SkelvTabStop {
    int32_t position;   // 1/2048 pixel
    int32_t alignment;  // 1 start, 2 centre, 3 decimal, 4 end
    const uint16_t* token;
    int32_t tokenLength;
};

struct SkelvTabProvider {
    int32_t (*FindTabStop)(SkelvTabProvider* provider, int32_t position, SkelvTabStop* result);
    int32_t (*UsesMinimumWidth)(SkelvTabProvider* provider);
};

struct SkelvDecimalMatcher {
    int32_t (*Matches)(SkelvDecimalMatcher* matcher, int32_t sourceIndex, const uint16_t* token, int32_t tokenLength);
};

// Hyphenation points of words with soft hyphens, given by the caller. Begin opens an iterator over
// the points of the source range [wordStart, wordEnd) (null: none); BuildRun gives a shaped run of
// the word hyphenated at a point and the range [*from, *to) of its elements that replace the
// word's. Errors go into the slot they are given and stop composition.
struct SkelvHyphenIterator;
struct SkelvHyphenator {
    SkelvHyphenIterator* (*Begin)(SkelvHyphenator* h, SkelvError* error, int32_t wordStart, int32_t wordEnd);
    void (*End)(SkelvHyphenator* h, SkelvError* error, SkelvHyphenIterator* iterator);
};
struct SkelvHyphenIterator {
    int32_t (*HasNext)(SkelvHyphenIterator* it, SkelvError* error);
    int32_t (*Next)(SkelvHyphenIterator* it, SkelvError* error);
    SkelvRun* (*BuildRun)(SkelvHyphenIterator* it, SkelvError* error, int32_t* from, int32_t* to, int32_t point);
    void (*ReleaseRun)(SkelvHyphenIterator* it, SkelvError* error, SkelvRun* run);
};

struct SkelvLineState {
    int32_t paragraphParity;
    int32_t first;
    int32_t tabPending;
    int32_t tabAlign;
    int32_t tabElement;
    int32_t tabRemaining;
    int32_t hyphenated;
    SkelvMeasure* measure;
    int32_t measuredEnd;
    int32_t pendingEnd;
    int32_t endIsBreak;
    int32_t endBreakState;
    int32_t restored;
    int32_t spacing;
    // Decimal tab: the token of the pending stop.
    const uint16_t* decimalToken;
    int32_t decimalLength;
};

struct SkelvLineResult {
    int32_t end;
    int32_t lineEnd;
    int32_t width;
    int32_t justifiedWidth;
    int32_t tabPending;
    int32_t hyphenated;
};

// Break states of the boundary half-word.
inline int32_t SkelvLine_GetBreakState(const SkelvRun* run, int32_t boundary);

void SkelvLine_Classify(SkelvRun* run, int32_t start, int32_t end, SkelvJustifier* justifier);
int32_t SkelvLine_Compose(SkelvRun* run, int32_t start, int32_t end, int32_t width, int32_t fitSomething,
                          int32_t limitHyphenation, SkelvJustifier* justifier, SkelvTabProvider* tabs,
                          SkelvDecimalMatcher* decimal, SkelvHyphenator* hyphenator, SkelvLineResult* result);
int32_t SkelvLine_MeasureCluster(SkelvRun* run, int32_t index, int32_t end, SkelvLineState* state, int32_t width,
                                 SkelvJustifier* justifier, SkelvTabProvider* tabs, SkelvDecimalMatcher* decimal);
void SkelvLine_ApplySpacing(SkelvLineState* state, SkelvJustifier* justifier, SkelvRun* run, int32_t start,
                            int32_t end);
void SkelvLine_VisualNeighbours(int32_t lineStart, int32_t lineEnd, const SkelvRun* run, int32_t index,
                                int32_t clusterEnd, int32_t* before, int32_t* after);

#include "modules/text/SkelvRun.h"

inline int32_t SkelvLine_GetBreakState(const SkelvRun* run, int32_t boundary) {
    return int32_t((run->boundaries[boundary] >> kSkelvBreakShift) & 3);
}
