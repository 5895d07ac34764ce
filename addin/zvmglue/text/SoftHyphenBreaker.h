#pragma once
// The hyphenation points a text block offers its line breaker: the soft hyphens of the word that
// overflows a line. For each point it builds the word again as a shaped store of its own, the
// soft hyphen shown as a hyphen-minus, every character in the format it has in the block.
#include <cstdint>
#include <string>
#include <vector>

#include "modules/text/SkelvLine.h"
#include "zvmglue/text/TextCharacterFormat.h"
#include "zvmglue/text/TextRunAnalysis.h"

struct SkelvHostOps;
struct SkelvJustifier;

class SoftHyphenBreaker final : public SkelvHyphenator, public SkelvHyphenIterator {
public:
    static constexpr char16_t kSoftHyphen = 0x00AD;
    static constexpr char16_t kHyphenMinus = 0x002D;

    // The block's raw text and its characters' formats by raw index (a graphic's slot has no font);
    // all outlive the breaker, which lives for one line's composition.
    SoftHyphenBreaker(const std::u16string& raw, const std::vector<TextCharacterFormat>& characters,
                      const std::vector<bool>& graphics, SkelvHostOps* host, SkelvJustifier* justifier,
                      int32_t paragraphLevel, const TextRunAnalysis& analysis);

private:
    // The first soft hyphen at or after `from` that stands strictly inside the word; -1 when none.
    int32_t Find(int32_t from) const;
    SkelvRun* Build(SkelvError* error, int32_t point) const;

    const std::u16string& m_raw;
    const std::vector<TextCharacterFormat>& m_characters;
    const std::vector<bool>& m_graphics;
    SkelvHostOps* m_host;
    SkelvJustifier* m_justifier;
    int32_t m_paragraphLevel;
    TextRunAnalysis m_analysis;
    int32_t m_first = 0, m_last = 0;  // the word's raw range
    int32_t m_candidate = -1;
};
