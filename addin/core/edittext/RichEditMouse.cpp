#include <algorithm>

#include "core/edittext/RichEdit.h"

namespace {

enum SelectionUnit : int { kCharacters = 0, kWords = 1, kParagraphs = 2 };
constexpr int kParagraphClickVersion = 10;
constexpr int64_t kAutoScrollIntervalMs = 100;
constexpr int kMinHScrollStep = 16;

}  // namespace

int64_t RichEdit::PositionAtPoint(int x, int y) {
    int line = 0, offset = 0;
    FindCharAtPoint(x + m_hscroll, y, &line, &offset, true, false);
    return GetTextIndex(line, offset);
}

// Selects from the unit around from to the unit around to.
void RichEdit::SelectUnit(int64_t from, int64_t to, bool noScroll) {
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
        SetSelection(hi, lo, noScroll);
    else
        SetSelection(lo, hi, noScroll);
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
    // A drag reaches what is shown: the text scrolls only by AutoScrollWhileSelecting, a line
    // at a time, however far beyond the field the pointer is.
    const int shownY = std::clamp(y, m_bounds.ymin, std::max(m_bounds.ymin, m_bounds.ymax - 1));
    SelectUnit(m_anchor, PositionAtPoint(x, shownY), true);
}

void RichEdit::MouseUp() { m_dragging = false; }

bool RichEdit::AutoScrollWhileSelecting(int x, int y, int64_t now) {
    if (!m_dragging || (m_flags & kNoSelect) != 0) return false;
    if (x >= m_bounds.xmin && x <= m_bounds.xmax && y >= m_bounds.ymin && y <= m_bounds.ymax) return false;
    if (m_lastAutoScroll && now - *m_lastAutoScroll < kAutoScrollIntervalMs) return false;
    const int scroll = m_scroll, hscroll = m_hscroll;
    if (y < m_bounds.ymin && m_scroll > 0 && m_selEnd > 0) {
        SetScroll(m_scroll - 1);
    } else if (y > m_bounds.ymax && m_selEnd < m_textLength && m_scroll < GetMaxScroll()) {
        SetScroll(m_scroll + 1);
    } else if ((m_flags & kWordWrap) == 0 && (x > m_bounds.xmax || x < m_bounds.xmin)) {
        const int step = std::max((m_bounds.xmax - m_bounds.xmin) / 4, kMinHScrollStep);
        const int past = x > m_bounds.xmax ? x - m_bounds.xmax : x - m_bounds.xmin;
        SetHScroll(m_hscroll + std::clamp(past, -step, step));
    }
    if (m_scroll == scroll && m_hscroll == hscroll) return false;
    m_lastAutoScroll = now;
    MouseMove(x, y);
    return true;
}
