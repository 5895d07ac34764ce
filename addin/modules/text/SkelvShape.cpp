#include "modules/text/SkelvShape.h"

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

}  // namespace

void SkelvRun_SetForm(SkelvRun* run, int32_t i, int32_t form) {
    uint32_t& f = run->elements[i].format;
    f = (f & ~kSkelvFormMask) | ((uint32_t(form) << kSkelvFormShift) & kSkelvFormMask);
}

void SkelvShape_MarkNonspacing(SkelvRun* run, int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i)
        SkelvRun_SetHidden(run, i, isCharacter(run, i) && SkelvUnicode_IsNonspacingMark(run->elements[i].code));
}

void SkelvShape_MarkJoiners(SkelvRun* run, int32_t first, int32_t end, uint32_t afterJoiner, uint32_t afterNonJoiner) {
    for (int32_t i = first; i < end; ++i) {
        if (!isCharacter(run, i)) continue;
        int32_t c = run->elements[i].code;
        if (c == 0x200D)
            SkelvRun_SetLigatureMask(run, i + 1, afterJoiner);
        else if (c == 0x200C)
            SkelvRun_SetLigatureMask(run, i + 1, afterNonJoiner);
    }
}

int32_t SkelvShape_DefaultSubstitute(SkelvRun* run, int32_t first, int32_t end) {
    SkelvShape_MarkJoiners(run, first, end, 15, 0);
    return end;
}

int32_t SkelvShape_HebrewSubstitute(SkelvRun* run, int32_t first, int32_t end) {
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
    SkelvShape_MarkNonspacing(run, first, end);
    SkelvShape_MarkJoiners(run, first, end, 0, 0);
    return end;
}

int32_t SkelvShape_ArabicPosition(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution) {
    if (first >= end) return end;
    return SkelvShaper_ApplyFeatures(run, first, end, deviceResolution, scriptTagOf(run, first), addArabicFeatures, 7,
                                     addCursive, 1);
}
