#include "modules/text/SkelvBidi.h"

#include "modules/text/SkelvItemize.h"
#include "modules/text/SkelvUnicode.h"
#include "modules/text/SkelvWordBreak.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr int32_t kArraysAlloc = 0x047C1F01;
constexpr int32_t kMaxDepth = 125;
constexpr int32_t kBracketStackDepth = 100;  // open brackets a sequence pairs at most at once

bool isIsolateInitiator(int32_t c) { return c == kSkelvBidiFSI || c == kSkelvBidiLRI || c == kSkelvBidiRLI; }
bool isNeutral(int32_t c) {
    return c == kSkelvBidiB || c == kSkelvBidiS || c == kSkelvBidiWS || c == kSkelvBidiON || isIsolateInitiator(c) ||
           c == kSkelvBidiPDI;
}
// Strong direction for the neutral and bracket rules: 0 L, 1 R (R, AL, AN, EN), -1 none.
int32_t strongOf(int32_t c) {
    if (c == kSkelvBidiL) return 0;
    if (c == kSkelvBidiR || c == kSkelvBidiAL || c == kSkelvBidiAN || c == kSkelvBidiEN) return 1;
    return -1;
}

// Flat elements of a paragraph: nested runs replaced by their elements.
template <typename Visit>
void forEachFlat(const SkelvRun* run, int32_t first, int32_t end, Visit&& visit) {
    for (int32_t i = first; i < end; ++i) {
        const SkelvRunElement& e = run->elements[i];
        if ((e.flags & kSkelvKindMask) == 4) {
            if (e.nested) forEachFlat(e.nested, 0, e.nested->count, visit);
        } else {
            visit(e);
        }
    }
}

int32_t classOf(const SkelvRunElement& e) {
    return (e.flags & kSkelvKindMask) == 0 ? SkelvUnicode_GetBidiClass(e.code) : kSkelvBidiWS;
}

// First strong class from flat index `from` (0 L, 1 R, -1 none), passing over isolates; stops at
// the PDI that closes the isolate being searched when `isolate` is set.
int32_t firstStrongFlat(const SkelvBidiArrays* a, int32_t from, bool isolate) {
    int32_t depth = 0;
    for (int32_t i = from; i < a->length; ++i) {
        int32_t c = a->initial[i];
        if (isIsolateInitiator(c)) {
            ++depth;
        } else if (c == kSkelvBidiPDI) {
            if (depth == 0) {
                if (isolate) return -1;
            } else {
                --depth;
            }
        } else if (depth == 0) {
            if (c == kSkelvBidiL) return 0;
            if (c == kSkelvBidiR || c == kSkelvBidiAL) return 1;
        }
    }
    return -1;
}

struct Entry {
    int32_t level;
    int32_t override;  // -1 none, else a class
    int32_t isolate;
    int32_t position;
};

void SkelvBidi_ResolveExplicit(SkelvBidiArrays* a, int32_t paragraphLevel, const bool* isCharacter) {
    Entry stack[kMaxDepth + 2];
    int32_t top = 0;
    stack[0] = {paragraphLevel, -1, 0, -1};
    int32_t overflowIsolates = 0, overflowEmbeddings = 0, validIsolates = 0;
    int32_t n = a->length;
    for (int32_t i = 0; i < n; ++i) {
        a->next[i] = i + 1;
        int32_t c = a->initial[i];
        a->cls[i] = c;
        if (!isCharacter[i]) {
            a->level[i] = stack[top].level;
            a->cls[i] = stack[top].override >= 0 ? stack[top].override : kSkelvBidiWS;
            continue;
        }
        switch (c) {
        case kSkelvBidiB: a->level[i] = paragraphLevel; break;
        case kSkelvBidiRLE:
        case kSkelvBidiLRE:
        case kSkelvBidiRLO:
        case kSkelvBidiLRO: {
            bool rtl = c == kSkelvBidiRLE || c == kSkelvBidiRLO;
            int32_t level = rtl ? (stack[top].level + 1) | 1 : (stack[top].level + 2) & ~1;
            if (level <= kMaxDepth && overflowIsolates == 0 && overflowEmbeddings == 0) {
                int32_t override = c == kSkelvBidiRLO ? kSkelvBidiR : c == kSkelvBidiLRO ? kSkelvBidiL : -1;
                stack[++top] = {level, override, 0, -1};
            } else if (overflowIsolates == 0) {
                ++overflowEmbeddings;
            }
            a->cls[i] = kSkelvBidiBN;
            a->level[i] = stack[top].level;
            break;
        }
        case kSkelvBidiPDF:
            a->cls[i] = kSkelvBidiBN;
            a->level[i] = stack[top].level;
            if (overflowIsolates == 0) {
                if (overflowEmbeddings > 0)
                    --overflowEmbeddings;
                else if (!stack[top].isolate && top > 0)
                    --top;
            }
            break;
        case kSkelvBidiBN: a->level[i] = stack[top].level; break;
        case kSkelvBidiRLI:
        case kSkelvBidiLRI:
        case kSkelvBidiFSI: {
            a->level[i] = stack[top].level;
            if (stack[top].override >= 0) a->cls[i] = stack[top].override;
            bool rtl = c == kSkelvBidiRLI || (c == kSkelvBidiFSI && firstStrongFlat(a, i + 1, true) == 1);
            int32_t level = rtl ? (stack[top].level + 1) | 1 : (stack[top].level + 2) & ~1;
            if (level <= kMaxDepth && overflowIsolates == 0 && overflowEmbeddings == 0) {
                ++validIsolates;
                stack[++top] = {level, -1, 1, i};
            } else {
                ++overflowIsolates;
            }
            break;
        }
        case kSkelvBidiPDI:
            if (overflowIsolates > 0) {
                --overflowIsolates;
            } else if (validIsolates > 0) {
                overflowEmbeddings = 0;
                while (!stack[top].isolate) --top;
                int32_t initiator = stack[top].position;
                a->next[initiator] = i;
                if (initiator != i - 1) a->next[i - 1] = n;
                --top;
                --validIsolates;
            }
            a->level[i] = stack[top].level;
            if (stack[top].override >= 0) a->cls[i] = stack[top].override;
            break;
        default:
            a->level[i] = stack[top].level;
            if (stack[top].override >= 0) a->cls[i] = stack[top].override;
            break;
        }
    }
    for (; top > 0; --top)
        if (stack[top].isolate) a->next[stack[top].position] = n;
}

// The rules W1-W7, N0-N2 over one isolating run sequence (indices idx[0..m), all of one level).
void resolveRun(SkelvBidiArrays* a, const int32_t* idx, int32_t m, int32_t sos, int32_t eos) {
    int32_t* cls = a->cls;
    int32_t level = a->level[idx[0]];
    // W1.
    int32_t previous = sos;
    for (int32_t k = 0; k < m; ++k) {
        int32_t& c = cls[idx[k]];
        if (c == kSkelvBidiNSM)
            c = (isIsolateInitiator(previous) || previous == kSkelvBidiPDI) ? kSkelvBidiON : previous;
        previous = c;
    }
    // W2, W3.
    int32_t lastStrong = sos;
    for (int32_t k = 0; k < m; ++k) {
        int32_t& c = cls[idx[k]];
        if (c == kSkelvBidiL || c == kSkelvBidiR || c == kSkelvBidiAL)
            lastStrong = c;
        else if (c == kSkelvBidiEN && lastStrong == kSkelvBidiAL)
            c = kSkelvBidiAN;
    }
    for (int32_t k = 0; k < m; ++k)
        if (cls[idx[k]] == kSkelvBidiAL) cls[idx[k]] = kSkelvBidiR;
    // W4.
    for (int32_t k = 1; k + 1 < m; ++k) {
        int32_t c = cls[idx[k]], before = cls[idx[k - 1]], after = cls[idx[k + 1]];
        if ((c == kSkelvBidiES || c == kSkelvBidiCS) && before == kSkelvBidiEN && after == kSkelvBidiEN)
            cls[idx[k]] = kSkelvBidiEN;
        else if (c == kSkelvBidiCS && before == kSkelvBidiAN && after == kSkelvBidiAN)
            cls[idx[k]] = kSkelvBidiAN;
    }
    // W5.
    for (int32_t k = 0; k < m;) {
        if (cls[idx[k]] != kSkelvBidiET) {
            ++k;
            continue;
        }
        int32_t j = k;
        while (j < m && cls[idx[j]] == kSkelvBidiET) ++j;
        bool en = (k > 0 && cls[idx[k - 1]] == kSkelvBidiEN) || (j < m && cls[idx[j]] == kSkelvBidiEN);
        if (en)
            for (int32_t t = k; t < j; ++t) cls[idx[t]] = kSkelvBidiEN;
        k = j;
    }
    // W6, W7.
    for (int32_t k = 0; k < m; ++k) {
        int32_t& c = cls[idx[k]];
        if (c == kSkelvBidiCS || c == kSkelvBidiES || c == kSkelvBidiET) c = kSkelvBidiON;
    }
    lastStrong = sos;
    for (int32_t k = 0; k < m; ++k) {
        int32_t& c = cls[idx[k]];
        if (c == kSkelvBidiL || c == kSkelvBidiR)
            lastStrong = c;
        else if (c == kSkelvBidiEN && lastStrong == kSkelvBidiL)
            c = kSkelvBidiL;
    }
    // N0: each opening bracket that finds its closing one is linked to it (by their positions in
    // this sequence) in the partner array, so that the pairs resolve in the order of their openings
    // however many the sequence holds; only the stack of open brackets is bounded.
    int32_t e = (level & 1) ? 1 : 0;
    int32_t openings[kBracketStackDepth];
    int32_t depth = 0;
    for (int32_t k = 0; k < m; ++k) a->partner[idx[k]] = -1;
    for (int32_t k = 0; k < m; ++k) {
        int32_t i = idx[k];
        int32_t b = a->bracket[i];
        if (cls[i] != kSkelvBidiON || b == 0) continue;
        if (!(b & 1)) {
            if (depth == kBracketStackDepth) break;  // a full stack ends the pairing of the sequence
            openings[depth++] = k;
        } else {
            for (int32_t d = depth - 1; d >= 0; --d)
                if (a->bracket[idx[openings[d]]] + 1 == b) {
                    a->partner[idx[openings[d]]] = k;
                    depth = d;
                    break;
                }
        }
    }
    for (int32_t open = 0; open < m; ++open) {
        int32_t close = a->partner[idx[open]];
        if (close < 0) continue;
        bool sameInside = false, oppositeInside = false;
        for (int32_t k = open + 1; k < close; ++k) {
            int32_t s = strongOf(cls[idx[k]]);
            if (s == e)
                sameInside = true;
            else if (s >= 0)
                oppositeInside = true;
        }
        int32_t to = -1;
        if (sameInside) {
            to = e;
        } else if (oppositeInside) {
            int32_t context = strongOf(sos);
            for (int32_t k = open - 1; k >= 0; --k)
                if (strongOf(cls[idx[k]]) >= 0) {
                    context = strongOf(cls[idx[k]]);
                    break;
                }
            to = context == 1 - e ? 1 - e : e;
        }
        if (to < 0) continue;
        int32_t value = to ? kSkelvBidiR : kSkelvBidiL;
        cls[idx[open]] = cls[idx[close]] = value;
        // Marks after a bracket take its new class.
        for (int32_t end : {open, close})
            for (int32_t k = end + 1; k < m && a->initial[idx[k]] == kSkelvBidiNSM; ++k) cls[idx[k]] = value;
    }
    // N1, N2.
    for (int32_t k = 0; k < m;) {
        if (!isNeutral(cls[idx[k]])) {
            ++k;
            continue;
        }
        int32_t j = k;
        while (j < m && isNeutral(cls[idx[j]])) ++j;
        int32_t before = k > 0 ? strongOf(cls[idx[k - 1]]) : strongOf(sos);
        int32_t after = j < m ? strongOf(cls[idx[j]]) : strongOf(eos);
        int32_t dir = before == after && before >= 0 ? before : e;
        for (int32_t t = k; t < j; ++t) cls[idx[t]] = dir ? kSkelvBidiR : kSkelvBidiL;
        k = j;
    }
}

}  // namespace

void SkelvBidi_ResolveSequence(int32_t start, int32_t end, int32_t length, int32_t paragraphLevel, SkelvBidiArrays* a) {
    int32_t m = 0;
    for (int32_t i = start; i < end && i < length; i = a->next[i])
        if (a->cls[i] != kSkelvBidiBN) a->work[m++] = i;
    for (int32_t k = 0; k < m;) {
        int32_t j = k + 1;
        while (j < m && a->level[a->work[j]] == a->level[a->work[k]]) ++j;
        const int32_t* idx = a->work + k;
        int32_t count = j - k;
        int32_t level = a->level[idx[0]];
        int32_t before = paragraphLevel;
        for (int32_t i = idx[0] - 1; i >= 0; --i)
            if (a->cls[i] != kSkelvBidiBN) {
                before = a->level[i];
                break;
            }
        int32_t after = paragraphLevel;
        int32_t last = idx[count - 1];
        // A run that ends with an isolate opened here and never closed meets the paragraph level.
        if (!(isIsolateInitiator(a->initial[last]) && a->next[last] >= length))
            for (int32_t i = last + 1; i < length; ++i)
                if (a->cls[i] != kSkelvBidiBN) {
                    after = a->level[i];
                    break;
                }
        int32_t sos = ((before > level ? before : level) & 1) ? kSkelvBidiR : kSkelvBidiL;
        int32_t eos = ((after > level ? after : level) & 1) ? kSkelvBidiR : kSkelvBidiL;
        resolveRun(a, idx, count, sos, eos);
        k = j;
    }
}

int32_t SkelvBidi_FindParagraphEnd(SkelvRun* run, int32_t start, int32_t end) {
    if (SkelvHostOps_GetOption(run->host, 3) == 1) return end;
    for (int32_t i = start; i < end; ++i) {
        const SkelvRunElement& e = run->elements[i];
        if ((e.flags & kSkelvKindMask) != 0) continue;
        int32_t c = e.code;
        if (c == 0x0A || c == 0x1C || c == 0x85 || c == 0x2029) return i + 1;
        if (c == 0x0D) {
            if (i + 1 < end && (run->elements[i + 1].flags & kSkelvKindMask) == 0 && run->elements[i + 1].code == 0x0A)
                return i + 2;
            return i + 1;
        }
    }
    return end;
}

int32_t SkelvBidi_IsLeftToRightOnly(const SkelvRun* run, int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
        const SkelvRunElement& e = run->elements[i];
        uint32_t kind = e.flags & kSkelvKindMask;
        if (kind == 4) {
            if (e.nested && !SkelvBidi_IsLeftToRightOnly(e.nested, 0, e.nested->count)) return 0;
            continue;
        }
        if (kind != 0) continue;
        int32_t c = e.code;
        if ((c >= 0x590 && c <= 0x8FF) || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
            (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) || (c >= 0x10800 && c <= 0x10FFF) ||
            (c >= 0x1E800 && c <= 0x1EFFF))
            return 0;
    }
    return 1;
}

int32_t SkelvBidi_CountElements(const SkelvRun* run, int32_t first, int32_t end) {
    int32_t n = 0;
    forEachFlat(run, first, end, [&](const SkelvRunElement&) { ++n; });
    return n;
}

int32_t SkelvBidi_FirstStrong(const SkelvRun* run, int32_t first, int32_t end) {
    int32_t depth = 0, answer = -1;
    forEachFlat(run, first, end, [&](const SkelvRunElement& e) {
        if (answer >= 0 || (e.flags & kSkelvKindMask) != 0) return;
        int32_t c = SkelvUnicode_GetBidiClass(e.code);
        if (isIsolateInitiator(c))
            ++depth;
        else if (c == kSkelvBidiPDI && depth > 0)
            --depth;
        else if (depth == 0 && c == kSkelvBidiL)
            answer = 0;
        else if (depth == 0 && (c == kSkelvBidiR || c == kSkelvBidiAL))
            answer = 1;
    });
    return answer;
}

int32_t SkelvBidi_WriteLevels(SkelvRun* run, int32_t first, int32_t end, const int32_t* levels, int32_t index,
                              int32_t paragraphLevel) {
    for (int32_t i = first; i < end; ++i) {
        SkelvRunElement& e = run->elements[i];
        if ((e.flags & kSkelvKindMask) == 4) {
            if (e.nested) index = SkelvBidi_WriteLevels(e.nested, 0, e.nested->count, levels, index, paragraphLevel);
            SkelvRun_SetLevel(run, i, paragraphLevel);
        } else {
            SkelvRun_SetLevel(run, i, levels[index++]);
        }
        e.flags = (e.flags & ~kSkelvParagraphParity) | ((paragraphLevel & 1) ? kSkelvParagraphParity : 0);
    }
    return index;
}

namespace {

void resolveLevels(SkelvRun* run, int32_t first, int32_t end) {
    if (run->paragraphLevel != 1 && SkelvBidi_IsLeftToRightOnly(run, first, end)) return;
    SkelvHostOps* ops = run->host;
    for (int32_t start = first; start < end;) {
        int32_t stop = SkelvBidi_FindParagraphEnd(run, start, end);
        if (stop <= start) stop = end;
        int32_t n = SkelvBidi_CountElements(run, start, stop);
        if (n > 0) {
            uint64_t bytes = uint64_t(n) * 4;
            SkelvBidiArrays a{};
            a.length = n;
            int32_t** arrays[] = {&a.cls, &a.initial, &a.level, &a.next, &a.bracket, &a.partner, &a.work};
            bool ok = true;
            for (int32_t** slot : arrays) {
                *slot = static_cast<int32_t*>(ops->Allocate(ops, bytes));
                if (!*slot) ok = false;
            }
            auto* isCharacter = static_cast<bool*>(ops->Allocate(ops, uint64_t(n)));
            if (!isCharacter) ok = false;
            if (!ok) {
                SkelvRun_SetError(run, kArraysAlloc);
            } else {
                int32_t k = 0;
                forEachFlat(run, start, stop, [&](const SkelvRunElement& e) {
                    isCharacter[k] = (e.flags & kSkelvKindMask) == 0;
                    a.initial[k] = classOf(e);
                    a.bracket[k] = isCharacter[k] ? (SkelvUnicode_GetBracketPair(e.code) & 0xFF) : 0;
                    ++k;
                });
                int32_t paragraphLevel = run->paragraphLevel;
                if (paragraphLevel < 0 || paragraphLevel > 1) {
                    int32_t strong = firstStrongFlat(&a, 0, false);
                    paragraphLevel = strong < 0 ? 0 : strong;
                }
                SkelvBidi_ResolveExplicit(&a, paragraphLevel, isCharacter);
                SkelvBidi_ResolveSequence(0, n, n, paragraphLevel, &a);
                for (int32_t j = 0; j < n; ++j)
                    if (isIsolateInitiator(a.initial[j]) && isCharacter[j] && a.next[j] > j + 1)
                        SkelvBidi_ResolveSequence(j + 1, a.next[j], n, paragraphLevel, &a);
                for (int32_t j = 0; j < n; ++j) {
                    int32_t c = a.cls[j];
                    int32_t& level = a.level[j];
                    if (c == kSkelvBidiBN) continue;
                    if (!(level & 1))
                        level += c == kSkelvBidiR ? 1 : (c == kSkelvBidiAN || c == kSkelvBidiEN) ? 2 : 0;
                    else if (c == kSkelvBidiL || c == kSkelvBidiAN || c == kSkelvBidiEN)
                        level += 1;
                }
                // L1 at the paragraph end.
                bool trailing = true;
                for (int32_t j = n - 1; j >= 0; --j) {
                    int32_t c = a.initial[j];
                    bool white = c == kSkelvBidiBN || c == kSkelvBidiLRE || c == kSkelvBidiLRO || c == kSkelvBidiPDF ||
                                 c == kSkelvBidiRLE || c == kSkelvBidiRLO || c == kSkelvBidiWS ||
                                 isIsolateInitiator(c) || c == kSkelvBidiPDI;
                    if (c == kSkelvBidiB || c == kSkelvBidiS) {
                        a.level[j] = paragraphLevel;
                        trailing = true;
                    } else if (trailing && white) {
                        a.level[j] = paragraphLevel;
                    } else if (a.cls[j] != kSkelvBidiBN) {
                        trailing = false;
                    }
                }
                SkelvBidi_WriteLevels(run, start, stop, a.level, 0, paragraphLevel);
            }
            for (int32_t** slot : arrays) SkelvFree(ops, *slot);
            SkelvFree(ops, isCharacter);
        }
        start = stop;
    }
}

}  // namespace

void SkelvBidi_ResolveLevels(SkelvRun* run, int32_t first, int32_t end) {
    if (!run) return;
    if (end > run->count) end = run->count;
    if (first < end) resolveLevels(run, first, end);
}

void SkelvRun_Analyze(SkelvRun* run, int32_t first, int32_t end) {
    if (!run) return;
    if (end > run->count) end = run->count;
    SkelvBidi_ResolveLevels(run, first, end);
    SkelvRun_MarkClusters(run, first, end);
    SkelvRun_MarkWords(run, first, end);
    SkelvRun_ResolveScripts(run, first, end);
    SkelvRun_ResolveKerning(run, first, end);
}
