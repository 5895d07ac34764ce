#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/PlayerHost/ViewClient.h"

// The input method's on-the-spot composition (preedit) as its draw and caret callbacks change
// it. The positions the input method gives count characters and come from another client: each
// is clamped to the text before use, and text that would pass kMaxLength is refused whole.
class XimPreedit {
public:
    static constexpr size_t kMaxLength = 1024;
    // The input method's feedback bits of a character (XIMReverse, XIMUnderline).
    static constexpr uint32_t kReverse = 1;
    static constexpr uint32_t kUnderline = 2;
    // CompositionClause::attributes: a thick (converting) clause, a clause at all.
    static constexpr uint32_t kThickClause = 1;
    static constexpr uint32_t kClause = 256;

    void Start();
    void Done();
    // Replaces chgLength characters from chgFirst with text (UTF-32, one feedback per character;
    // missing feedback reads 0) and moves the caret. False (nothing changed) when the result
    // would be too long.
    bool Draw(int32_t caret, int32_t chgFirst, int32_t chgLength, const std::u32string& text,
              const std::vector<uint32_t>& feedback);
    void MoveCaret(int32_t caret);

    bool Active() const { return m_active; }
    // The composition in UTF-16, the caret in UTF-16 units, and one clause per run of equal,
    // non-zero feedback (UTF-16 offsets).
    std::u16string Text() const;
    int32_t Caret() const;
    int32_t CaretCharacters() const { return static_cast<int32_t>(m_caret); }
    std::vector<CompositionClause> Clauses() const;

private:
    int32_t Utf16Offset(size_t characters) const;

    std::u32string m_text;
    std::vector<uint32_t> m_feedback;
    size_t m_caret = 0;
    bool m_active = false;
};
