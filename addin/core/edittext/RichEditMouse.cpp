#include <algorithm>

#include "core/edittext/RichEdit.h"

namespace {

enum SelectionUnit : int { kCharacters = 0, kWords = 1, kParagraphs = 2 };
constexpr int kParagraphClickVersion = 10;

}  // namespace

int64_t RichEdit::PositionAtPoint(int x, int y) {
    int line = 0, offset = 0;
    FindCharAtPoint(x + m_hscroll, y, &line, &offset, true, false);
    return GetTextIndex(line, offset);
}

// Selects from the unit around from to the unit around to.
void RichEdit::SelectUnit(int64_t from, int64_t to) {
    int64_t lo = std::min(from, to), hi = std::max(from, to);
    if (m_selectionUnit == kWords) {
        while (lo > 0 && !CanBreakAfter(lo - 1) && !IsParagraphChar(CharAt(lo - 1))) --lo;
        int64_t end = hi;
        while (end < m_textLength && !CanBreakAfter(end) && !IsParagraphChar(CharAt(end))) ++end;
        if (end < m_textLength && !IsParagraphChar(CharAt(end))) ++end;
        hi = end;
    } else if (m_selectionUnit == kParagraphs) {
        lo = GetParagraphStart(lo);
        hi = GetParagraphEnd(hi);
        if (hi < m_textLength) ++hi;
    }
    if ((m_flags & kPassword) != 0 && m_selectionUnit != kCharacters) {
        lo = 0;
        hi = m_textLength;
    }
    if (to < from)
        SetSelection(hi, lo);
    else
        SetSelection(lo, hi);
}

void RichEdit::MouseDown(int x, int y, int clickCount, bool shift) {
    if ((m_flags & kNoSelect) != 0) return;
    int64_t p = PositionAtPoint(x, y);
    m_dragging = true;
    if (clickCount >= 3 && GetVersion() >= kParagraphClickVersion) {
        m_selectionUnit = kParagraphs;
        m_anchor = p;
        SelectUnit(p, p);
    } else if (clickCount == 2) {
        m_selectionUnit = kWords;
        m_anchor = p;
        SelectUnit(p, p);
    } else if (shift) {
        SelectUnit(m_anchor, p);
    } else {
        m_selectionUnit = kCharacters;
        m_anchor = p;
        SetSelection(p, p);
    }
}

void RichEdit::MouseMove(int x, int y) {
    if (!m_dragging || (m_flags & kNoSelect) != 0) return;
    SelectUnit(m_anchor, PositionAtPoint(x, y));
}

void RichEdit::MouseUp() { m_dragging = false; }
