#include "modules/text/SkelvShape.h"

#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvShaper.h"
#include "modules/text/SkelvUnicode.h"

namespace {

constexpr uint32_t T(const char (&s)[5]) { return SkelvTag(s[0], s[1], s[2], s[3]); }

bool isCharacter(const SkelvRun* run, int32_t i) { return SkelvRun_GetKind(run, i) == 0; }

uint32_t scriptTagOf(const SkelvRun* run, int32_t first) {
    return SkelvScript_GetOpenTypeTag(int32_t((run->elements[first].format & kSkelvScriptMask) >> kSkelvScriptShift));
}

// Every matched element has the joining form `arg`.
int32_t formIs(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    for (int32_t k = 0; k < n; ++k)
        if (SkelvRun_GetForm(run, e[k]) != arg) return 0;
    return 1;
}

void addArabicFeatures(const uint32_t summary[2], uint32_t* tags, int32_t tagBytes, SkelvFeatureRequest* requests,
                       int32_t requestBytes) {
    static constexpr uint32_t kTags[7] = {T("init"), T("medi"), T("fina"), T("isol"), T("calt"), T("cswh"), T("mset")};
    static constexpr SkelvFeatureRequest kRequests[7] = {
        {formIs, kSkelvFormInitial, 0, 0, {}},
        {formIs, kSkelvFormMedial, 0, 0, {}},
        {formIs, kSkelvFormFinal, 0, 0, {}},
        {formIs, kSkelvFormIsolated, 0, 0, {}},
        {nullptr, 0, 0, 0, {}},
        {nullptr, 0, 0, 0, {}},
        {nullptr, 0, 0, 0, {}},
    };
    SkelvShaper_AddFeatures(summary, tags, tagBytes, requests, requestBytes, kTags, kRequests, 7);
}

void addCursive(const uint32_t summary[2], uint32_t* tags, int32_t tagBytes, SkelvFeatureRequest* requests,
                int32_t requestBytes) {
    static constexpr uint32_t kTags[1] = {T("curs")};
    static constexpr SkelvFeatureRequest kRequests[1] = {{nullptr, 0, 0, 0, {}}};
    SkelvShaper_AddFeatures(summary, tags, tagBytes, requests, requestBytes, kTags, kRequests, 1);
}

// The shaping class of an Arabic or Hebrew mark, 0 for anything else: the canonical combining
// class, except that shadda comes before the other harakat, and the shin and sin dots, then the
// dagesh, before the vowel points: the order the fonts' mark lookups are written for.
int32_t markShapingClass(int32_t c) {
    if (c == 0x0651) return 26;                             // shadda, before fathatan (27)
    if (c == 0x05C1 || c == 0x05C2) return c - 0x05C1 + 7;  // shin and sin dots, before sheva (10)
    if (c == 0x05BC) return 9;                              // dagesh
    if (c >= 0x064B && c <= 0x0652) return c - 0x064B + 27;
    if (c == 0x0670) return 35;
    if (c >= 0x0618 && c <= 0x061A) return c - 0x0618 + 30;
    if (c >= 0x08F0 && c <= 0x08F2) return c - 0x08F0 + 27;
    if (c >= 0x05B0 && c <= 0x05B8) return c - 0x05B0 + 10;
    if (c == 0x05B9 || c == 0x05BA) return 19;
    if (c == 0x05BB || c == 0x05BD) return c - 0x05BB + 20;
    if (c == 0x05BF) return 23;
    if (c == 0x05C7) return 18;
    return 0;
}

// Each unbroken sequence of such marks within an atom is put in the order of their shaping
// classes (stable); other marks stay where they are and bound the sequences.
void reorderMarks(SkelvRun* run, int32_t first, int32_t end) {
    for (int32_t i = first; i < end;) {
        if (!isCharacter(run, i) || !markShapingClass(run->elements[i].code)) {
            ++i;
            continue;
        }
        int32_t last = i + 1;
        while (last < end && isCharacter(run, last) && !(run->boundaries[last] & kSkelvAtom) &&
               markShapingClass(run->elements[last].code))
            ++last;
        for (int32_t k = i + 1; k < last; ++k) {
            int32_t j = k;
            while (j > i && markShapingClass(run->elements[j - 1].code) > markShapingClass(run->elements[j].code)) {
                SkelvRun_Move(run, j, j, j - 1);
                --j;
            }
        }
        i = last;
    }
}

}  // namespace

void SkelvRun_SetForm(SkelvRun* run, int32_t i, int32_t form) {
    uint32_t& f = run->elements[i].format;
    f = (f & ~kSkelvFormMask) | ((uint32_t(form) << kSkelvFormShift) & kSkelvFormMask);
}

void SkelvShape_MarkNonspacing(SkelvRun* run, int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i)
        SkelvRun_SetHidden(run, i, isCharacter(run, i) && SkelvUnicode_IsNonspacingMark(run->elements[i].code));
}

int32_t SkelvShape_HideControl(SkelvRun* run, int32_t i) {
    run->elements[i].flags |= kSkelvControl | kSkelvHidden;
    if (i > 0) {
        uint32_t levelMask = kSkelvLevelMask;
        bool sameLevel = (run->elements[i - 1].flags & levelMask) == (run->elements[i].flags & levelMask);
        uint32_t breakState = uint32_t(run->boundaries[i] >> kSkelvBreakShift) & 3;
        if (sameLevel && breakState == 1 && SkelvRun_GetKind(run, i - 1) <= 3) {
            int32_t before = run->count;
            SkelvRun_Ligate(run, i - 1, i + 1, run->elements[i - 1].code);
            if (run->count == before - 1) return -1;
        }
    }
    run->elements[i].code = 0x20;
    return 0;
}

int32_t SkelvShape_PrepareCharacters(SkelvRun* run, int32_t first, int32_t end, uint32_t joinerMask,
                                     uint32_t nonJoinerMask) {
    if (!run || first < 0 || end > run->count) return end;
    for (int32_t atom = first; atom < end;) {
        int32_t atomEnd = SkelvRun_NextAtomEnd(run, atom, end);
        if (!isCharacter(run, atom)) {
            atom = atomEnd;
            continue;
        }
        for (int32_t d = atom; d < atomEnd;) {
            int32_t c = run->elements[d].code;
            if (c == 0x09 || c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029) {
                for (int32_t k = d; k < atomEnd; ++k) {
                    run->elements[k].code = 0x20;
                    if (k > d) SkelvRun_SetHidden(run, k, 1);
                }
                break;
            }
            if (c < 0x20 || SkelvUnicode_IsDefaultIgnorable(c)) {
                int32_t g = SkelvShape_HideControl(run, d);
                atomEnd += g;
                end += g;
                int32_t following = d + 1 + g;
                if (c == 0x200D)
                    SkelvRun_SetLigatureMask(run, following, joinerMask);
                else if (c == 0x200C)
                    SkelvRun_SetLigatureMask(run, following, nonJoinerMask);
                d = following;
                continue;
            }
            if ((run->elements[d].flags & kSkelvLevelMask) >> kSkelvLevelShift & 1)
                run->elements[d].code = SkelvUnicode_GetMirror(c);
            ++d;
        }
        atom = atomEnd;
    }
    return end;
}

int32_t SkelvShape_DefaultSubstitute(SkelvRun* run, int32_t first, int32_t end) {
    return SkelvShape_PrepareCharacters(run, first, end, 15, 0);
}

int32_t SkelvShape_HebrewSubstitute(SkelvRun* run, int32_t first, int32_t end) {
    reorderMarks(run, first, end);
    SkelvShape_MarkNonspacing(run, first, end);
    return SkelvShape_DefaultSubstitute(run, first, end);
}

int32_t SkelvShape_DefaultPosition(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution) {
    if (first >= end) return end;
    return SkelvShaper_ApplyFeatures(run, first, end, deviceResolution, scriptTagOf(run, first), nullptr, 0, nullptr,
                                     0);
}

int32_t SkelvShape_ArabicJoin(SkelvRun* run, int32_t first, int32_t end) {
    int32_t p = -1, tp = 0;
    bool joined = false;
    auto close = [&](bool joinsNext) {
        if (p < 0) return;
        if (joinsNext) {
            SkelvRun_SetForm(run, p, joined ? kSkelvFormMedial : kSkelvFormInitial);
        } else {
            SkelvRun_SetForm(run, p, joined ? kSkelvFormFinal : kSkelvFormIsolated);
        }
    };
    for (int32_t i = first; i <= end; ++i) {
        int32_t type = 0;
        if (i < end && isCharacter(run, i)) type = SkelvUnicode_GetJoiningType(run->elements[i].code);
        if (type < 1 || type > 5) type = 0;
        if (type == 2) {
            SkelvRun_SetForm(run, i, kSkelvFormTransparent);
            continue;
        }
        if (type == 1 || type == 3 || type == 5) {
            bool joins = tp == 1 || tp == 3 || tp == 4;
            close(joins);
            joined = joins;
        } else {
            close(false);
            joined = false;
        }
        if (i < end) {
            p = i;
            tp = type;
            SkelvRun_SetForm(run, i, kSkelvFormIsolated);
        }
    }
    reorderMarks(run, first, end);
    SkelvShape_MarkNonspacing(run, first, end);
    return SkelvShape_PrepareCharacters(run, first, end, 0, 0);
}

int32_t SkelvShape_ArabicPosition(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution) {
    if (first >= end) return end;
    return SkelvShaper_ApplyFeatures(run, first, end, deviceResolution, scriptTagOf(run, first), addArabicFeatures, 7,
                                     addCursive, 1);
}

namespace {

// Presentation forms of the built-in Thai substitution (0: the character keeps its own glyph).
int32_t withoutDescender(int32_t c) { return c == 0x0E0D ? 0xF70F : c == 0x0E10 ? 0xF700 : 0; }
int32_t loweredBelow(int32_t c) { return c >= 0x0E38 && c <= 0x0E3A ? 0xF718 + (c - 0x0E38) : 0; }
int32_t lowTone(int32_t c) { return c >= 0x0E48 && c <= 0x0E4C ? 0xF70A + (c - 0x0E48) : 0; }
int32_t leftLowTone(int32_t c) { return c >= 0x0E48 && c <= 0x0E4C ? 0xF705 + (c - 0x0E48) : 0; }
int32_t leftAbove(int32_t c) {
    if (c == 0x0E31) return 0xF710;
    if (c >= 0x0E34 && c <= 0x0E37) return 0xF701 + (c - 0x0E34);
    if (c == 0x0E47) return 0xF712;
    if (c >= 0x0E48 && c <= 0x0E4C) return 0xF713 + (c - 0x0E48);
    if (c == 0x0E4D) return 0xF711;
    return 0;
}

int32_t thaiClass(int32_t form) {
    int32_t c = 0x0E00 + form;
    if (form <= 0) return 0;
    if (c == 0x0E1B || c == 0x0E1D || c == 0x0E1F || c == 0x0E2C) return 2;
    if (c == 0x0E0E || c == 0x0E0F || c == 0x0E24 || c == 0x0E26) return 3;
    if (c == 0x0E0D || c == 0x0E10) return 4;
    if (c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E37) || c == 0x0E47 || c == 0x0E4D) return 5;
    if (c >= 0x0E38 && c <= 0x0E3A) return 6;
    if ((c >= 0x0E48 && c <= 0x0E4C) || c == 0x0E4E) return 7;
    if (c >= 0x0E01 && c <= 0x0E2E && c != 0x0E2F) return 1;
    return 0;
}

}  // namespace

int32_t SkelvShape_ThaiSubstitute(SkelvRun* run, int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
        if (!isCharacter(run, i)) continue;
        int32_t c = run->elements[i].code;
        if (c != 0x0E33 && c != 0x0EB3) continue;
        bool lao = c == 0x0EB3;
        int32_t parts[2] = {lao ? 0x0ECD : 0x0E4D, lao ? 0x0EB2 : 0x0E32};
        int32_t before = run->count;
        SkelvRun_Expand(run, i, parts, 2);
        if (run->count != before + 1) break;
        int32_t toneLow = lao ? 0x0EC8 : 0x0E48, toneHigh = lao ? 0x0ECB : 0x0E4B;
        int32_t k = i;
        // The range's first element is never taken for a tone mark before the vowel.
        while (k - 1 > first && isCharacter(run, k - 1) && run->elements[k - 1].code >= toneLow &&
               run->elements[k - 1].code <= toneHigh)
            --k;
        if (k < i) SkelvRun_Move(run, i, i, k);
        ++end;
        ++i;  // past the second part
    }
    for (int32_t i = first; i < end; ++i) {
        int32_t c = run->elements[i].code;
        SkelvRun_SetForm(run, i, isCharacter(run, i) && c >= 0x0E01 && c <= 0x0E4F ? c - 0x0E00 : 0);
    }
    return SkelvShape_DefaultSubstitute(run, first, end);
}

int32_t SkelvShape_ThaiPosition(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution) {
    if (first >= end) return end;
    SkelvFont* font = run->elements[first].font;
    if (font && !SkelvFont_HasSubstitutions(font)) {
        SkelvError error = 0;
        int32_t state = 0, base = -1;
        bool above = false;
        auto replace = [&](int32_t i, int32_t (*form)(int32_t)) {
            int32_t code = form(0x0E00 + SkelvRun_GetForm(run, i));
            if (code) run->elements[i].code = int32_t(SkelvFont_GetGlyph(&error, font, uint32_t(code)));
        };
        for (int32_t i = first; i < end; ++i) {
            int32_t cls = thaiClass(SkelvRun_GetForm(run, i));
            switch (cls) {
            case 5:
                above = true;
                if (state == 2) replace(i, leftAbove);
                break;
            case 6:
                if (state == 3) {
                    replace(i, loweredBelow);
                } else if (state == 4) {
                    if (base >= 0) replace(base, withoutDescender);
                    state = 1;
                }
                break;
            case 7:
                if (state == 2) {
                    if (above) {
                        replace(i, leftAbove);
                    } else {
                        replace(i, leftLowTone);
                    }
                    above = false;
                } else if (!above) {
                    replace(i, lowTone);
                }
                break;
            default:
                above = false;
                state = cls;
                base = i;
                break;
            }
        }
        if (error) SkelvRun_SetError(run, error);
    }
    return SkelvShape_DefaultPosition(run, first, end, deviceResolution);
}

namespace {

int32_t tibetanOrder(int32_t c) {
    if (c == 0x0F39) return 1;
    if (c >= 0x0F90 && c <= 0x0FBC) return 2;
    if (c == 0x0F71) return 3;
    if (c == 0x0F74) return 4;
    if (c == 0x0F84) return 5;
    if (c == 0x0F72 || (c >= 0x0F7A && c <= 0x0F7E) || c == 0x0F80) return 6;
    if (c == 0x0F82 || c == 0x0F83) return 7;
    if (c == 0x0F86 || c == 0x0F87) return 8;
    if (c == 0x0F18 || c == 0x0F35 || c == 0x0F37 || c == 0x0F7F || c == 0x0FC6) return 9;
    return 0;
}

// The parts of a decomposed Tibetan vowel sign (count 0: not decomposed).
int32_t tibetanParts(int32_t c, int32_t parts[3]) {
    switch (c) {
    case 0x0F73: parts[0] = 0x0F71, parts[1] = 0x0F72; return 2;
    case 0x0F75: parts[0] = 0x0F71, parts[1] = 0x0F74; return 2;
    case 0x0F76: parts[0] = 0x0FB2, parts[1] = 0x0F80; return 2;
    case 0x0F77: parts[0] = 0x0FB2, parts[1] = 0x0F71, parts[2] = 0x0F80; return 3;
    case 0x0F78: parts[0] = 0x0FB3, parts[1] = 0x0F80; return 2;
    case 0x0F79: parts[0] = 0x0FB3, parts[1] = 0x0F71, parts[2] = 0x0F80; return 3;
    case 0x0F81: parts[0] = 0x0F71, parts[1] = 0x0F80; return 2;
    default: return 0;
    }
}

bool lineSeparator(int32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029; }

void addTibetanSubstitutions(const uint32_t summary[2], uint32_t* tags, int32_t tagBytes, SkelvFeatureRequest* requests,
                             int32_t requestBytes) {
    static constexpr uint32_t kTags[2] = {T("abvs"), T("blws")};
    static constexpr SkelvFeatureRequest kRequests[2] = {{nullptr, 0, 0, 0, {}}, {nullptr, 0, 0, 0, {}}};
    SkelvShaper_AddFeatures(summary, tags, tagBytes, requests, requestBytes, kTags, kRequests, 2);
}

void addTibetanPositionings(const uint32_t summary[2], uint32_t* tags, int32_t tagBytes, SkelvFeatureRequest* requests,
                            int32_t requestBytes) {
    static constexpr uint32_t kTags[2] = {T("abvm"), T("blwm")};
    static constexpr SkelvFeatureRequest kRequests[2] = {{nullptr, 0, 0, 0, {}}, {nullptr, 0, 0, 0, {}}};
    SkelvShaper_AddFeatures(summary, tags, tagBytes, requests, requestBytes, kTags, kRequests, 2);
}

}  // namespace

int32_t SkelvShape_TibetanSubstitute(SkelvRun* run, int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
        if (!isCharacter(run, i)) continue;
        int32_t parts[3];
        int32_t n = tibetanParts(run->elements[i].code, parts);
        if (!n) continue;
        int32_t before = run->count;
        SkelvRun_Expand(run, i, parts, n);
        if (run->count != before + n - 1) break;
        end += n - 1;
        i += n - 1;
    }
    for (int32_t c = first; c < end && !run->error;) {
        int32_t atomEnd = SkelvRun_NextAtomEnd(run, c, end);
        int32_t code = run->elements[c].code;
        if (isCharacter(run, c) && lineSeparator(code)) {
            int32_t count = run->count;
            SkelvRun_Ligate(run, c, atomEnd, 0x20);
            end -= count - run->count;
            ++c;
            continue;
        }
        if (isCharacter(run, c) && (code < 0x20 || SkelvUnicode_IsDefaultIgnorable(code))) {
            SkelvRun_Remove(run, c);
            --end;
            continue;
        }
        if (atomEnd - c >= 3) {
            for (int32_t s = c + 1; s < atomEnd - 1; ++s)
                for (int32_t k = atomEnd - 1; k > s; --k)
                    if (tibetanOrder(run->elements[k].code) < tibetanOrder(run->elements[k - 1].code))
                        SkelvRun_Move(run, k, k, k - 1);
        }
        c = atomEnd;
    }
    return SkelvShape_PrepareCharacters(run, first, end, 0, 0);
}

int32_t SkelvShape_TibetanPosition(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution) {
    if (first >= end) return end;
    return SkelvShaper_ApplyFeatures(run, first, end, deviceResolution, scriptTagOf(run, first),
                                     addTibetanSubstitutions, 2, addTibetanPositionings, 2);
}
