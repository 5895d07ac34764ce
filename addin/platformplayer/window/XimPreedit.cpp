#include "platformplayer/window/XimPreedit.h"

#include <algorithm>

namespace {

size_t ClampTo(int32_t value, size_t limit) { return value <= 0 ? 0 : std::min(static_cast<size_t>(value), limit); }

}  // namespace

void XimPreedit::Start() {
    m_text.clear();
    m_feedback.clear();
    m_caret = 0;
    m_active = true;
}

void XimPreedit::Done() {
    m_text.clear();
    m_feedback.clear();
    m_caret = 0;
    m_active = false;
}

bool XimPreedit::Draw(int32_t caret, int32_t chgFirst, int32_t chgLength, const std::u32string& text,
                      const std::vector<uint32_t>& feedback) {
    const size_t first = ClampTo(chgFirst, m_text.size());
    const size_t length = ClampTo(chgLength, m_text.size() - first);
    if (text.size() > kMaxLength || m_text.size() - length + text.size() > kMaxLength) return false;
    m_text.replace(first, length, text);
    std::vector<uint32_t> marks(text.size(), 0);
    std::copy_n(feedback.begin(), std::min(feedback.size(), marks.size()), marks.begin());
    m_feedback.erase(m_feedback.begin() + static_cast<std::ptrdiff_t>(first),
                     m_feedback.begin() + static_cast<std::ptrdiff_t>(first + length));
    m_feedback.insert(m_feedback.begin() + static_cast<std::ptrdiff_t>(first), marks.begin(), marks.end());
    m_caret = ClampTo(caret, m_text.size());
    m_active = true;
    return true;
}

void XimPreedit::MoveCaret(int32_t caret) { m_caret = ClampTo(caret, m_text.size()); }

int32_t XimPreedit::Utf16Offset(size_t characters) const {
    int32_t units = 0;
    for (size_t i = 0; i < characters && i < m_text.size(); ++i)
        units += m_text[i] > 0xFFFF && m_text[i] <= 0x10FFFF ? 2 : 1;
    return units;
}

std::u16string XimPreedit::Text() const {
    std::u16string out;
    for (char32_t c : m_text) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
        } else if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

int32_t XimPreedit::Caret() const { return Utf16Offset(m_caret); }

std::vector<CompositionClause> XimPreedit::Clauses() const {
    std::vector<CompositionClause> clauses;
    size_t i = 0;
    while (i < m_feedback.size()) {
        size_t end = i + 1;
        while (end < m_feedback.size() && m_feedback[end] == m_feedback[i]) ++end;
        const uint32_t mark = m_feedback[i] & (kReverse | kUnderline);
        if (mark != 0)
            clauses.push_back(
                {Utf16Offset(i), Utf16Offset(end), kClause | ((mark & kReverse) != 0 ? kThickClause : 0)});
        i = end;
    }
    return clauses;
}
