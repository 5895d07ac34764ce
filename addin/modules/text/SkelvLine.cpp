#include "modules/text/SkelvLine.h"

#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvJustifier.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvUnicode.h"

#include <cstring>
#include <initializer_list>
#include <optional>

namespace {

// Line-break classes.
enum : int32_t {
    OP = 0,
    CL,
    QU,
    GL,
    NS,
    EX,
    SY,
    IS,
    PR,
    PO,
    NU,
    AL,
    ID,
    IN,
    HY,
    BA,
    BB,
    B2,
    ZW,
    CM,
    WJ,
    H2,
    H3,
    JL,
    JV,
    JT,
    CB,
    BK,
    CR,
    LF,
    NL,
    SP,
    CP,
    HL,
    RI,
    AI,
    SA,
    SG,
    XX,
    CJ
};

// The pair rules between the class before a boundary (spaces skipped) and the class after it,
// with or without spaces between: true when a line may break there. Earlier rules win.
constexpr bool in(int32_t c, std::initializer_list<int32_t> set) {
    for (int32_t s : set)
        if (s == c) return true;
    return false;
}

constexpr bool pairBreaks(int32_t b, int32_t a, bool sp) {
    if (a == ZW) return false;
    if (b == ZW) return true;
    if (a == WJ || (b == WJ && !sp)) return false;
    if (b == GL && !sp) return false;
    if (a == GL && !sp && !in(b, {BA, HY})) return false;
    if (in(a, {CL, CP, EX, IS, SY})) return false;
    if (b == OP) return false;
    if (b == QU && a == OP) return false;
    if (in(b, {CL, CP}) && a == NS) return false;
    if (b == B2 && a == B2) return false;
    if (sp) return true;
    if (a == QU || b == QU) return false;
    if (a == CB || b == CB) return true;
    if (in(a, {BA, HY, NS}) || b == BB) return false;
    if (b == SY && a == HL) return false;
    if (in(b, {AL, HL, EX, ID, IN, NU}) && a == IN) return false;
    if ((in(b, {AL, HL}) && a == NU) || (b == NU && in(a, {AL, HL}))) return false;
    if (b == PR && in(a, {ID, AL, HL})) return false;
    if (b == PO && in(a, {AL, HL})) return false;
    if (in(b, {CL, CP, NU}) && in(a, {PO, PR})) return false;
    if (in(b, {PO, PR}) && in(a, {OP, NU})) return false;
    if (in(b, {HY, IS, NU, SY}) && a == NU) return false;
    if (b == JL && in(a, {JL, JV, H2, H3})) return false;
    if (in(b, {JV, H2}) && in(a, {JV, JT})) return false;
    if (in(b, {JT, H3}) && a == JT) return false;
    if (in(b, {JL, JV, JT, H2, H3}) && in(a, {IN, PO})) return false;
    if (b == PR && in(a, {JL, JV, JT, H2, H3})) return false;
    if (in(b, {AL, HL}) && in(a, {AL, HL})) return false;
    if (b == IS && in(a, {AL, HL})) return false;
    if (in(b, {AL, HL, NU}) && a == OP) return false;
    if (b == CP && in(a, {AL, HL, NU})) return false;
    if (b == RI && a == RI) return false;
    return true;
}

// The machine's table: a row per class before the boundary, a column per class after it; bit 0
// a break straight after the class, bit 1 a break after spaces that follow it. Built at compile
// time from the rules above.
constexpr int32_t kColumns = 35;
struct PairTable {
    uint8_t cells[kColumns][kColumns];
};
constexpr PairTable makePairTable() {
    PairTable t{};
    for (int32_t b = 0; b < kColumns; ++b)
        for (int32_t a = 0; a < kColumns; ++a)
            t.cells[b][a] = uint8_t((pairBreaks(b, a, false) ? 1 : 0) | (pairBreaks(b, a, true) ? 2 : 0));
    return t;
}
constexpr PairTable kPairs = makePairTable();

int32_t column(int32_t c) {
    if (c >= AI && c <= XX) return AL;
    if (c == CJ) return NS;
    if (c < 0 || c >= kColumns) return AL;
    return c;
}

void report(SkelvRun* run, int32_t boundary, int32_t state) {
    uint64_t& b = run->boundaries[boundary];
    if (((b >> kSkelvBreakShift) & 3) == 0) b |= uint64_t(state) << kSkelvBreakShift;
}

int32_t breakClass(SkelvRun* run, int32_t i, SkelvJustifier* j) {
    int32_t kind = SkelvRun_GetKind(run, i);
    if (kind == 4) return ID;
    if (kind != 0) return CB;
    int32_t code = run->elements[i].code;
    if (code == 0xAD) return CM;
    if (j && j->BreakClass) return column(j->BreakClass(j, code));
    return column(SkelvUnicode_GetLineBreak(code));
}

int32_t justClass(const SkelvRun* run, int32_t i) {
    return int32_t((run->elements[i].flags & kSkelvJustClassMask) >> kSkelvJustClassShift);
}

void setJustClass(SkelvRun* run, int32_t i, int32_t cls) {
    uint32_t& f = run->elements[i].flags;
    f = (f & ~kSkelvJustClassMask) | (uint32_t(cls) << kSkelvJustClassShift);
}

void classify(SkelvRun* run, int32_t start, int32_t end, SkelvJustifier* j, int32_t rotation, int32_t depth) {
    if (!run || run->error || start >= end || depth > 32) return;
    // Orientation of every character, nested runs with their own turn added.
    for (int32_t i = start; i < end; ++i) {
        SkelvRunElement& e = run->elements[i];
        int32_t kind = SkelvRun_GetKind(run, i);
        if (kind != 0) continue;
        int32_t turn = SkelvRotation_Add(rotation, SkelvRun_GetRotation(run, i));
        uint32_t o = j && j->Orientation ? uint32_t(j->Orientation(j, e.code, turn & 1)) & 3 : 3;
        e.format = (e.format & ~kSkelvOrientationMask) | o;
    }
    // Justification classes: characters by the justifier, stretch by stretch.
    for (int32_t i = start; i < end;) {
        int32_t kind = SkelvRun_GetKind(run, i);
        if (kind == 0) {
            int32_t k = i;
            while (k < end && SkelvRun_GetKind(run, k) == 0) ++k;
            if (j && j->Classify) j->Classify(j, run, i, k);
            i = k;
            continue;
        }
        setJustClass(run, i, kind == 7 ? 3 : kind == 4 ? 4 : 0);
        if (kind == 4 && run->elements[i].nested) {
            SkelvRun* nested = run->elements[i].nested;
            classify(nested, 0, nested->count, j, SkelvRotation_Add(rotation, SkelvRun_GetRotation(run, i)), depth + 1);
        }
        ++i;
    }
    // The pair-table pass. `before` is the class before the boundary with spaces skipped, `spaces`
    // whether spaces lie between.
    int32_t before = -1, beforeBefore = -1;
    bool spaces = false;
    for (int32_t a = start; a < end; ++a) {
        int32_t c = breakClass(run, a, j);
        if (before == -1) {
            // Start of text: nothing breaks here; a leading mark counts as a letter, leading
            // spaces as spaces after one.
            before = c == SP || c == CM ? AL : c;
            spaces = c == SP;
            continue;
        }
        if (before == BK || before == LF || before == NL || (before == CR && c != LF)) {
            report(run, a, 3);
            beforeBefore = -1;
            before = c == SP || c == CM ? AL : c;
            spaces = c == SP;
            continue;
        }
        if (in(c, {BK, CR, LF, NL})) {
            // Nothing breaks before a separator; the break comes after it.
            beforeBefore = before;
            before = c;
            spaces = false;
            continue;
        }
        if (c == SP) {
            spaces = true;
            continue;
        }
        if (c == CM) {
            // A mark holds to what it follows; after spaces it stands alone, as a letter.
            if (!spaces && before != ZW) continue;
            c = AL;
        }
        bool brk = (kPairs.cells[before][c] & (spaces ? 2 : 1)) != 0;
        // A hyphen after a Hebrew letter holds to what follows.
        if (!spaces && in(before, {HY, BA}) && beforeBefore == HL) brk = false;
        if (brk) report(run, a, 2);
        beforeBefore = spaces ? -1 : before;
        before = c;
        spaces = false;
    }
    for (int32_t b = start; b < end; ++b) report(run, b, 1);
    uint64_t& last = run->boundaries[end];
    last = (last & ~(uint64_t(3) << kSkelvBreakShift)) | (uint64_t(3) << kSkelvBreakShift);
}

int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

int32_t trackingLeft(const SkelvRun* run, int32_t i) { return SkelvRun_GetExtra(run, i)->trackingLeft; }
int32_t trackingRight(const SkelvRun* run, int32_t i) { return SkelvRun_GetExtra(run, i)->trackingRight; }

int32_t clusterAdvance(const SkelvRun* run, int32_t start, int32_t end) {
    int64_t sum = 0;
    for (int32_t i = start; i < end; ++i) sum += run->elements[i].advanceX;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
}

// The last cluster measured before `start` on this line, or -1.
int32_t previousCluster(const SkelvRun* run, const SkelvLineState* state, int32_t start) {
    if (start <= state->first) return -1;
    int32_t p = SkelvRun_AtomStart(run, start - 1);
    return p < state->first ? state->first : p;
}

// One share of a gap: the cluster at `c` (its class and size) beside a neighbour of class `other`.
void addShare(SkelvMeasure* m, SkelvJustifier* j, const SkelvRun* run, int32_t c, int32_t trackingElement,
              int32_t other, int32_t side) {
    int32_t cls = justClass(run, c);
    int32_t size = run->elements[c].size;
    SkelvMeasure_AddRule(m, j->PairRule(j, cls, other, side), size);
    if (j->AllowsTracking(j, cls, other, side)) {
        int32_t t = side == 0 ? trackingRight(run, trackingElement) : trackingLeft(run, trackingElement);
        if (t) SkelvMeasure_AddWidth(m, SkelvFixed_Mul11(t, size));
    }
}

void setTabAdvance(SkelvRun* run, int32_t tab, int32_t value) {
    if (tab < 0 || tab >= run->count) return;
    run->elements[tab].advanceX = value;
    run->elements[tab].baseAdvanceX = value;
}

int32_t decimalMark(const SkelvRun* run, int32_t i) { return int32_t((run->elements[i].flags >> 12) & 3); }

void setDecimalMark(SkelvRun* run, int32_t i, int32_t mark) {
    uint32_t& f = run->elements[i].flags;
    f = (f & ~(3u << 12)) | (uint32_t(mark & 3) << 12);
}

// A decimal tab: mark the elements up to the token (1: before it in reading order) and after it.
void resolveDecimal(SkelvRun* run, SkelvLineState* s, int32_t from, int32_t end, SkelvDecimalMatcher* decimal) {
    int32_t found = -1;
    if (decimal && decimal->Matches && s->decimalToken)
        for (int32_t i = from; i < end && found < 0; ++i) {
            if (!(run->boundaries[i] & kSkelvSourceStart)) continue;
            int32_t source = int32_t(run->boundaries[i] & kSkelvSourceMask);
            if (decimal->Matches(decimal, source, s->decimalToken, s->decimalLength)) found = i;
        }
    if (found < 0) {
        s->tabAlign = 4;
        return;
    }
    setDecimalMark(run, found, 2);
    int32_t minLevel = SkelvRun_GetLevel(run, found);
    for (int32_t i = found - 1; i >= from; --i) {
        int32_t level = SkelvRun_GetLevel(run, i);
        if (level < minLevel) minLevel = level;
        setDecimalMark(run, i, ~(minLevel - s->paragraphParity) & 1);
    }
    minLevel = SkelvRun_GetLevel(run, found);
    for (int32_t i = found + 1; i < end; ++i) {
        int32_t level = SkelvRun_GetLevel(run, i);
        if (level < minLevel) minLevel = level;
        setDecimalMark(run, i, ((minLevel - s->paragraphParity) & 1) == 1 ? 1 : 0);
    }
}

void measurePending(SkelvRun* run, SkelvLineState* s, SkelvJustifier* j) {
    while (s->measuredEnd < s->pendingEnd && !run->error) {
        int32_t e = SkelvRun_NextAtomEnd(run, s->measuredEnd, s->pendingEnd);
        SkelvLine_ApplySpacing(s, j, run, s->measuredEnd, e);
    }
}

bool initState(SkelvRun* run, SkelvLineState* s, int32_t start, int32_t end, int32_t spacing) {
    std::memset(s, 0, sizeof(*s));
    s->measure = SkelvMeasure_Create(run->host, &run->error);
    if (!s->measure) return false;
    s->paragraphParity = start < end && (run->elements[start].flags & kSkelvParagraphParity) ? 1 : 0;
    s->first = start;
    s->tabElement = start - 1;
    s->measuredEnd = start;
    s->pendingEnd = start;
    s->endIsBreak = 1;
    s->spacing = spacing;
    return true;
}

// A candidate line: a copy of the state with its own measure.
struct Candidate {
    bool valid = false;
    SkelvLineState state{};
};

bool snapshot(SkelvRun* run, Candidate* c, const SkelvLineState* s) {
    SkelvMeasure* m = c->state.measure;
    if (m) {
        if (!SkelvMeasure_Assign(m, s->measure)) return false;
    } else {
        m = SkelvMeasure_Copy(s->measure);
        if (!m) {
            SkelvRun_SetError(run, 0x01E83801);
            return false;
        }
    }
    c->state = *s;
    c->state.measure = m;
    c->valid = true;
    return true;
}

void release(Candidate* c) {
    SkelvMeasure_Destroy(c->state.measure);
    c->state.measure = nullptr;
    c->valid = false;
}

bool willJustify(int32_t mode, const SkelvRun* run, int32_t lineEnd, int32_t end) {
    if (mode == 2) return true;
    if (mode == 1) return lineEnd < end;
    if (mode == 3) return SkelvLine_GetBreakState(run, lineEnd) != 3;
    return false;
}

}  // namespace

void SkelvLine_Classify(SkelvRun* run, int32_t start, int32_t end, SkelvJustifier* justifier) {
    if (!run || start < 0 || end > run->count) return;
    classify(run, start, end, justifier, 0, 0);
}

void SkelvLine_VisualNeighbours(int32_t lineStart, int32_t lineEnd, const SkelvRun* run, int32_t index,
                                int32_t clusterEnd, int32_t* before, int32_t* after) {
    *before = -1;
    *after = -1;
    auto level = [&](int32_t i) {
        const uint32_t f = run->elements[i].flags;
        return (f & kSkelvUseParagraphLevel) ? int32_t((f & kSkelvParagraphParity) ? 1 : 0) : SkelvRun_GetLevel(run, i);
    };
    // Logical neighbours, then swapped when the cluster sits at an odd level; a neighbour at a
    // lower level keeps the side the surrounding text gives it.
    int32_t prev = index > lineStart ? SkelvRun_AtomStart(run, index - 1) : -1;
    if (prev >= 0 && prev < lineStart) prev = lineStart;
    int32_t next = clusterEnd < lineEnd ? clusterEnd : -1;
    if (level(index) & 1) {
        *before = next;
        *after = prev;
    } else {
        *before = prev;
        *after = next;
    }
}

void SkelvLine_ApplySpacing(SkelvLineState* s, SkelvJustifier* j, SkelvRun* run, int32_t start, int32_t end) {
    if (!s || !run || run->error || start >= end) return;
    SkelvMeasure* m = s->measure;
    int32_t before = SkelvMeasure_GetWidth(m);
    int32_t cls = justClass(run, start);
    if (s->spacing) {
        // The gap to the cluster measured before this one: its share and ours.
        int32_t p = previousCluster(run, s, start);
        if (p >= 0) {
            int32_t pEnd = SkelvRun_NextAtomEnd(run, p, start);
            addShare(m, j, run, p, pEnd - 1, cls, 0);
            addShare(m, j, run, start, start, justClass(run, p), 1);
        }
    }
    int32_t advance = clusterAdvance(run, start, end);
    const SkelvSpacingRule* own = j->OwnRule(j, cls);
    if (own)
        SkelvMeasure_AddRule(m, own, advance);
    else
        SkelvMeasure_AddWidth(m, advance);
    s->measuredEnd = end;
    if (s->pendingEnd < end) s->pendingEnd = end;
    if (s->tabAlign >= 2 && s->tabAlign <= 4) {
        int32_t added = clamp32(int64_t(SkelvMeasure_GetWidth(m)) - before);
        int32_t take = 0;
        if (s->tabAlign == 2) {
            take = added / 2;
        } else if (s->tabAlign == 4) {
            take = added;
        } else {
            for (int32_t i = start; i < end; ++i) {
                int32_t mark = decimalMark(run, i);
                if (mark == 1)
                    take += run->elements[i].advanceX;
                else if (mark == 2)
                    take += run->elements[i].advanceX / 2;
            }
        }
        if (take > s->tabRemaining) take = s->tabRemaining;
        if (take > 0) {
            s->tabRemaining -= take;
            setTabAdvance(run, s->tabElement, s->tabRemaining);
            SkelvMeasure_AddWidth(m, -take);
        }
    }
}

int32_t SkelvLine_MeasureCluster(SkelvRun* run, int32_t index, int32_t end, SkelvLineState* s, int32_t width,
                                 SkelvJustifier* j, SkelvTabProvider* tabs, SkelvDecimalMatcher* decimal) {
    int32_t clusterEnd = SkelvRun_NextAtomEnd(run, index, end);
    if (run->error) return clusterEnd;
    int32_t cls = justClass(run, index);
    if (cls == 1) {
        if (!tabs || !tabs->FindTabStop) return clusterEnd;
        measurePending(run, s, j);
        for (int32_t i = index; i < clusterEnd; ++i) {
            SkelvRun_SetPositioning(run, i, 0, 0, 0, 0);
            run->elements[i].baseAdvanceX = 0;
        }
        SkelvLine_ApplySpacing(s, j, run, index, clusterEnd);
        int32_t measured = SkelvMeasure_GetWidth(s->measure);
        SkelvTabStop stop{};
        int32_t found = tabs->FindTabStop(tabs, measured, &stop);
        s->tabPending = 1;
        s->tabElement = index;
        if (found && stop.position <= width) {
            s->tabAlign = stop.alignment >= 1 && stop.alignment <= 4 ? stop.alignment : 1;
            s->tabRemaining = clamp32(int64_t(stop.position) - measured);
            s->decimalToken = stop.token;
            s->decimalLength = stop.tokenLength;
        } else {
            s->tabAlign = 1;
            s->tabRemaining = clamp32(int64_t(width) - measured);
            if (clusterEnd < run->count && SkelvLine_GetBreakState(run, clusterEnd) == 1) {
                uint64_t& b = run->boundaries[clusterEnd];
                b = (b & ~(uint64_t(3) << kSkelvBreakShift)) | (uint64_t(2) << kSkelvBreakShift);
            }
            if (s->tabRemaining <= 0)
                s->tabRemaining = tabs->UsesMinimumWidth && tabs->UsesMinimumWidth(tabs) ? 2048 : 0;
        }
        if (s->tabRemaining < 0) s->tabRemaining = 0;
        SkelvMeasure_AddWidth(s->measure, s->tabRemaining);
        SkelvMeasure_Clear(s->measure);
        setTabAdvance(run, index, s->tabRemaining);
        if (s->tabAlign == 1)
            s->tabAlign = 0;
        else if (s->tabAlign == 3)
            resolveDecimal(run, s, clusterEnd, end, decimal);
        return clusterEnd;
    }
    if (j->IsHanging(j, cls)) {
        s->pendingEnd = clusterEnd;
        return clusterEnd;
    }
    measurePending(run, s, j);
    SkelvLine_ApplySpacing(s, j, run, index, clusterEnd);
    return clusterEnd;
}

namespace {

// The word's elements [first, last) give way to the run the iterator builds for the point; the
// change in element count, or none when the callbacks failed (their error is in *error).
std::optional<int32_t> substituteHyphenated(SkelvRun* run, SkelvHyphenIterator* it, SkelvError* error, int32_t first,
                                            int32_t last, int32_t point) {
    int32_t from = 0, to = 0;
    SkelvRun* built = it->BuildRun(it, error, &from, &to, point);
    if (*error || !built) {
        if (built) it->ReleaseRun(it, error, built);
        return std::nullopt;
    }
    const int32_t before = run->count;
    SkelvRun_Substitute(run, first, last, built, from, to);
    it->ReleaseRun(it, error, built);
    if (*error) return std::nullopt;
    return run->count - before;
}

// Tries the hyphenation points of the word from the chosen end t to the overflowing opportunity:
// each hyphenated line is measured and judged against the current line; the best one stays
// substituted in the run and is returned in `taken`. `*end` follows the run's element count.
void hyphenate(SkelvRun* run, const SkelvLineState* chosen, int32_t overflowEnd, int32_t* end, int32_t width,
               SkelvJustifier* j, SkelvTabProvider* tabs, SkelvDecimalMatcher* decimal, SkelvHyphenator* h,
               Candidate* taken) {
    const int32_t t = chosen->pendingEnd;
    SkelvError error = 0;
    const auto sourceAt = [&](int32_t b) { return static_cast<int32_t>(run->boundaries[b] & kSkelvSourceMask); };
    SkelvHyphenIterator* it = h->Begin(h, &error, sourceAt(t), sourceAt(overflowEnd));
    bool applied = false;
    int32_t takenPoint = -1;
    while (it && !error && !run->error && it->HasNext(it, &error) && !error) {
        const int32_t point = it->Next(it, &error);
        if (error) break;
        if (applied) *end += SkelvRun_Restore(run, t, 0);
        applied = false;
        std::optional<int32_t> change = substituteHyphenated(run, it, &error, t, overflowEnd, point);
        if (!change || run->error) break;
        *end += *change;
        applied = true;
        Candidate trial;
        if (!snapshot(run, &trial, chosen)) break;
        for (int32_t i = t; i < *end && !run->error;) {
            i = SkelvLine_MeasureCluster(run, i, *end, &trial.state, width, j, tabs, decimal);
            if (SkelvLine_GetBreakState(run, i) != 1) break;
        }
        trial.state.hyphenated = 1;
        trial.state.endIsBreak = 1;
        trial.state.endBreakState = SkelvLine_GetBreakState(run, trial.state.pendingEnd);
        const SkelvLineState* current = taken->valid ? &taken->state : chosen;
        int32_t preferA = 0, amount = 0;
        j->Choose(j, trial.state.measure, trial.state.pendingEnd, current->measure, current->pendingEnd, width, run,
                  &preferA, &amount);
        if (preferA || (!current->endIsBreak && SkelvMeasure_Fits(trial.state.measure, width))) {
            release(taken);
            *taken = trial;
            trial.state.measure = nullptr;
            takenPoint = point;
        } else {
            release(&trial);
            *end += SkelvRun_Restore(run, t, 0);
            applied = false;
        }
    }
    // The last point tried lost: the one taken goes back into the run.
    if (!error && !run->error && taken->valid && !applied) {
        if (std::optional<int32_t> change = substituteHyphenated(run, it, &error, t, overflowEnd, takenPoint))
            *end += *change;
    }
    if (it) h->End(h, &error, it);
    if (error) SkelvRun_SetError(run, error);
}

}  // namespace

int32_t SkelvLine_Compose(SkelvRun* run, int32_t start, int32_t end, int32_t width, int32_t fitSomething,
                          int32_t limitHyphenation, SkelvJustifier* j, SkelvTabProvider* tabs,
                          SkelvDecimalMatcher* decimal, SkelvHyphenator* hyphenator, SkelvLineResult* result) {
    SkelvLineResult local{};
    if (!result) result = &local;
    std::memset(result, 0, sizeof(*result));
    result->end = result->lineEnd = start;
    if (!run || !j || run->error) return end;
    if (start < 0 || end > run->count || start > end) {
        SkelvRun_SetError(run, 0x01E92203);
        return end;
    }
    // Substitutions left by an earlier attempt (hyphenated words) are undone first.
    const int32_t restored = SkelvRun_RestoreFrom(run, start);
    end += restored;
    if (end > run->count) end = run->count;
    const int32_t mode = j->mode;
    int32_t spacing = 1;
    if (j->LetterSpacingDisabled(j)) spacing = run->hasTracking ? 1 : 0;

    SkelvLineState state{};
    Candidate best, emergency, overflow, hyphenated;
    bool overflowed = false, choseBetween = false;
    int32_t choiceAmount = 0;
    const SkelvLineState* chosen = nullptr;
    for (;;) {
        if (!initState(run, &state, start, end, spacing)) return end;
        if (width == 0x7FFFFFFF) {
            for (int32_t i = start; i < end && !run->error;) {
                i = SkelvLine_MeasureCluster(run, i, end, &state, width, j, tabs, decimal);
                if (SkelvLine_GetBreakState(run, i) == 3) break;
            }
            state.endBreakState = SkelvLine_GetBreakState(run, state.pendingEnd);
            chosen = &state;
            break;
        }
        bool realBreak = false;
        overflowed = false;
        for (int32_t i = start; i < end && !run->error;) {
            int32_t f = SkelvLine_MeasureCluster(run, i, end, &state, width, j, tabs, decimal);
            int32_t b = SkelvLine_GetBreakState(run, f);
            if (run->boundaries[f] & kSkelvSourceStart) {
                int32_t w = SkelvMeasure_GetWidth(state.measure);
                state.endBreakState = b;
                state.endIsBreak = b != 1 ? 1 : 0;
                if (!realBreak && (w <= width || (fitSomething && !emergency.valid)))
                    if (!snapshot(run, &emergency, &state)) break;
                if (b != 1) {
                    if (w > width) {
                        snapshot(run, &overflow, &state);
                        overflowed = overflow.valid;
                        break;
                    }
                    if (!snapshot(run, &best, &state)) break;
                    realBreak = true;
                }
            }
            if (b == 3) break;
            i = f;
        }
        if (run->error) break;
        // Letter spacing: asked only while it is off.
        if (spacing == 0) {
            bool again = false;
            if (overflowed && mode != 0) {
                if (best.valid) again = j->NeedsLetterSpacing(j, best.state.measure) != 0;
                if (!again) again = j->NeedsLetterSpacing(j, overflow.state.measure) != 0;
            } else if (best.valid && willJustify(mode, run, best.state.pendingEnd, end)) {
                again = j->NeedsLetterSpacing(j, best.state.measure) != 0;
            }
            if (again) {
                release(&best);
                release(&emergency);
                release(&overflow);
                SkelvMeasure_Destroy(state.measure);
                state.measure = nullptr;
                spacing = 1;
                continue;
            }
        }
        if (best.valid) {
            chosen = &best.state;
        } else if (emergency.valid) {
            chosen = &emergency.state;
            if (overflowed &&
                SkelvMeasure_GetWidth(overflow.state.measure) <= SkelvMeasure_GetWidth(emergency.state.measure))
                chosen = &overflow.state;
        } else if (overflowed && fitSomething) {
            chosen = &overflow.state;
        }
        // Push in or push out: shrinking the overflowing line may beat stretching the best one.
        if (mode != 0 && overflowed && best.valid) {
            int32_t preferA = 1, amount = 0;
            j->Choose(j, best.state.measure, best.state.pendingEnd, overflow.state.measure, overflow.state.pendingEnd,
                      width, run, &preferA, &amount);
            if (!preferA) chosen = &overflow.state;
            choseBetween = true;
            choiceAmount = amount;
        }
        break;
    }
    if (hyphenator && chosen && overflowed && !run->error && overflow.state.pendingEnd > chosen->pendingEnd &&
        (limitHyphenation == 0 || (choseBetween && choiceAmount != 0))) {
        hyphenate(run, chosen, overflow.state.pendingEnd, &end, width, j, tabs, decimal, hyphenator, &hyphenated);
        if (hyphenated.valid) chosen = &hyphenated.state;
    }

    if (chosen && !run->error) {
        const int32_t t = chosen->pendingEnd;
        for (int32_t b = start + 1; b < t; ++b) run->boundaries[b] &= ~kSkelvLineEnd;
        run->boundaries[t] |= kSkelvLineEnd;
        SkelvMeasure* m = chosen->measure;
        int32_t natural = SkelvMeasure_GetWidth(m);
        int32_t target = natural < width ? natural : width;
        if (width != 0x7FFFFFFF && willJustify(mode, run, t, end)) target = width;
        SkelvMeasureResult distribution{};
        result->justifiedWidth = SkelvMeasure_Distribute(m, target, &distribution);
        // The final spacing of every measured cluster from the distribution.
        int32_t lastTab = chosen->tabPending ? chosen->tabElement : start - 1;
        for (int32_t c = start; c < chosen->measuredEnd && !run->error;) {
            int32_t ce = SkelvRun_NextAtomEnd(run, c, chosen->measuredEnd);
            int32_t cls = justClass(run, c);
            if (cls == 1) {
                c = ce;
                continue;
            }
            int32_t useOptimum = c <= lastTab ? 1 : 0;
            int32_t size = run->elements[c].size;
            int32_t left = 0, right = 0;
            if (chosen->spacing) {
                int32_t before = -1, after = -1;
                SkelvLine_VisualNeighbours(start, chosen->measuredEnd, run, c, ce, &before, &after);
                int32_t leftCls = before >= 0 ? justClass(run, before) : 2;
                int32_t rightCls = after >= 0 ? justClass(run, after) : 2;
                left = SkelvMeasure_EvaluateRule(&distribution, j->PairRule(j, cls, leftCls, 1), size, useOptimum);
                if (j->AllowsTracking(j, cls, leftCls, 1)) left += SkelvFixed_Mul11(trackingLeft(run, c), size);
                right = SkelvMeasure_EvaluateRule(&distribution, j->PairRule(j, cls, rightCls, 0), size, useOptimum);
                if (j->AllowsTracking(j, cls, rightCls, 0)) right += SkelvFixed_Mul11(trackingRight(run, ce - 1), size);
            }
            const SkelvSpacingRule* own = j->OwnRule(j, cls);
            if (own) {
                int32_t advance = clusterAdvance(run, c, ce);
                right += SkelvMeasure_EvaluateRule(&distribution, own, advance, useOptimum) - advance;
            }
            if (left || SkelvRun_GetExtra(run, c)->spacing) {
                if (SkelvElementExtra* x = SkelvRun_WritableExtra(run, c)) x->spacing = left;
            }
            run->elements[ce - 1].spacing = right;
            c = ce;
        }
        if (chosen->tabAlign != 0) setTabAdvance(run, chosen->tabElement, chosen->tabRemaining);
        result->end = chosen->measuredEnd;
        result->lineEnd = t;
        result->width = natural;
        result->tabPending = chosen->tabPending;
        result->hyphenated = chosen->hyphenated;
        // Nested runs are laid out whole on their own, unjustified.
        j->mode = 0;
        for (int32_t i = start; i < t; ++i)
            if (SkelvRun_GetKind(run, i) == 4 && run->elements[i].nested) {
                SkelvRun* nested = run->elements[i].nested;
                SkelvLineResult inner{};
                SkelvLine_Compose(nested, 0, nested->count, 0x7FFFFFFF, 1, 0, j, tabs, decimal, hyphenator, &inner);
            }
        j->mode = mode;
    }
    SkelvMeasure_Destroy(state.measure);
    release(&best);
    release(&emergency);
    release(&overflow);
    release(&hyphenated);
    return end;
}
