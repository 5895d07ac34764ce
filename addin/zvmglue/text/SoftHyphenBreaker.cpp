#include "zvmglue/text/SoftHyphenBreaker.h"

#include "core/Skelv_Support/SkelvSupport.h"
#include "core/Skelv_Support/TextSupport.h"
#include "modules/text/SkelvItemize.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvUnicode.h"

SoftHyphenBreaker::SoftHyphenBreaker(const std::u16string& raw, const std::vector<TextCharacterFormat>& characters,
                                     const std::vector<bool>& graphics, SkelvHostOps* host, SkelvJustifier* justifier,
                                     int32_t paragraphLevel, const TextRunAnalysis& analysis)
    : SkelvHyphenator{}, SkelvHyphenIterator{}, m_raw(raw), m_characters(characters), m_graphics(graphics),
      m_host(host), m_justifier(justifier), m_paragraphLevel(paragraphLevel), m_analysis(analysis) {
    Begin = [](SkelvHyphenator* h, SkelvError*, int32_t wordStart, int32_t wordEnd) -> SkelvHyphenIterator* {
        auto* self = static_cast<SoftHyphenBreaker*>(h);
        if (wordStart < 0 || wordEnd > int32_t(self->m_raw.size()) || wordEnd - wordStart < 3) return nullptr;
        // A word holding an inline graphic is not rebuilt: its object has no text to stand for it.
        for (int32_t i = wordStart; i < wordEnd; ++i)
            if (size_t(i) < self->m_graphics.size() && self->m_graphics[size_t(i)]) return nullptr;
        self->m_first = wordStart;
        self->m_last = wordEnd;
        self->m_candidate = self->Find(wordStart + 1);
        return self->m_candidate >= 0 ? static_cast<SkelvHyphenIterator*>(self) : nullptr;
    };
    End = [](SkelvHyphenator*, SkelvError*, SkelvHyphenIterator*) {};
    HasNext = [](SkelvHyphenIterator* it, SkelvError*) -> int32_t {
        return static_cast<SoftHyphenBreaker*>(it)->m_candidate >= 0 ? 1 : 0;
    };
    Next = [](SkelvHyphenIterator* it, SkelvError*) -> int32_t {
        auto* self = static_cast<SoftHyphenBreaker*>(it);
        const int32_t point = self->m_candidate;
        // A soft hyphen right after a point is never one of its own.
        self->m_candidate = point >= 0 ? self->Find(point + 2) : -1;
        return point;
    };
    BuildRun = [](SkelvHyphenIterator* it, SkelvError* error, int32_t* from, int32_t* to, int32_t point) -> SkelvRun* {
        SkelvRun* run = static_cast<SoftHyphenBreaker*>(it)->Build(error, point);
        *from = 0;
        *to = run != nullptr ? SkelvRun_GetCount(run) : 0;
        return run;
    };
    ReleaseRun = [](SkelvHyphenIterator*, SkelvError*, SkelvRun* run) { SkelvRun_Destroy(run); };
}

int32_t SoftHyphenBreaker::Find(int32_t from) const {
    for (int32_t i = from; i > m_first && i < m_last - 1; ++i)
        if (m_raw[size_t(i)] == kSoftHyphen) return i;
    return -1;
}

SkelvRun* SoftHyphenBreaker::Build(SkelvError* error, int32_t point) const {
    if (point <= m_first || point >= m_last) return nullptr;
    SkelvRun* run = SkelvRun_Create(m_host, error, m_paragraphLevel);
    if (run == nullptr) return nullptr;
    const auto* raw = reinterpret_cast<const uint16_t*>(m_raw.data());
    const uint16_t hyphen = kHyphenMinus;
    SkelvRun_AppendText(run, raw + m_first, 0, point - m_first, SkelvUtf16_Next, m_first);
    const int32_t at = SkelvRun_GetCount(run);
    SkelvRun_AppendText(run, &hyphen, 0, 1, SkelvUtf16_Next, point);
    SkelvRun_AppendText(run, raw + point + 1, 0, m_last - point - 1, SkelvUtf16_Next, point + 1);
    const int32_t count = SkelvRun_GetCount(run);
    for (int32_t i = 0; i < count && SkelvRun_GetError(run) == 0; ++i) {
        const size_t source = size_t(run->boundaries[i] & kSkelvSourceMask);
        if (source >= m_characters.size()) continue;
        const TextCharacterFormat& character = m_characters[source];
        if (!ApplyTextCharacterFormat(run, i, character)) break;
        TextCharacterFormat::Joint joint = character.joint;
        // The hyphen joins neither by ligature nor by kerning, and starts no word.
        if (i == at || i == at + 1) {
            joint.ligatures = 0;
            joint.kerning = 0;
            run->boundaries[i] &= ~kSkelvWordBoundary;
        }
        SetTextJoint(run, i, joint);
    }
    // Case transforms last, from the end, so each maps the character it was written for.
    for (int32_t i = count - 1; i >= 0 && SkelvRun_GetError(run) == 0; --i) {
        const size_t source = size_t(run->boundaries[i] & kSkelvSourceMask);
        if (source < m_characters.size() && m_characters[source].caseTransform != 0)
            SkelvRun_MapCase(run, i, i + 1, m_characters[source].caseTransform);
    }
    if (SkelvRun_GetError(run) == 0) {
        const int32_t n = SkelvRun_GetCount(run);
        AnalyzeTextRun(run, m_analysis);
        SkelvLine_Classify(run, 0, n, m_justifier);
        SkelvRun_Shape(run, 0, n, GetTextSupport().fallbackTable(), 0);
    }
    if (const int32_t failed = SkelvRun_GetError(run)) {
        *error = failed;
        SkelvRun_Destroy(run);
        return nullptr;
    }
    return run;
}
