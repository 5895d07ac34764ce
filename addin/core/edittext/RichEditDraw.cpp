#include <algorithm>

#include "core/edittext/RichEdit.h"

namespace {

constexpr uint32_t kSelectionFocused = 0xFF000000u;
constexpr uint32_t kSelectionUnfocused = 0xFF555555u;
constexpr uint32_t kSelectedText = 0xFFFFFFFFu;
constexpr uint16_t kBullet = 0x2022;
// Justified paragraphs of version 8 and later draw each word at its own, stretched place.
constexpr int kJustifiedRunsVersion = 8;
// Until version 8 the caret takes the colour of the line's last run.
constexpr int kLastRunCaretVersion = 8;
constexpr uint16_t kSpace = 32;
constexpr int kBulletOffset = 360;
constexpr uint16_t kTabChar = 9;

}  // namespace

void RichEdit::Draw(void* target) {
    DeviceLock lock(*m_device, target);
    int version = GetVersion();
    if ((m_flags & (kBorder | kBackground)) != 0)
        m_device->DrawFrame(m_fieldBounds.xmin, m_fieldBounds.ymin, m_fieldBounds.xmax, m_fieldBounds.ymax,
                            m_borderColor, m_backgroundColor, (m_flags & kBorder) != 0, (m_flags & kBackground) != 0);
    if ((m_flags & kTextHidden) != 0) return;
    // Text, selection and caret stay inside the text area: a long line or the line cut by the
    // bottom edge does not spill over the border or onto what lies beside the field.
    m_device->SetClip(m_bounds.xmin, m_bounds.ymin, m_bounds.xmax, m_bounds.ymax);
    int64_t lo = std::min(m_selBegin, m_selEnd), hi = std::max(m_selBegin, m_selEnd);
    int caretLine = -1, caretOffset = 0;
    if (lo == hi) FindLine(m_selEnd, &caretLine, &caretOffset);
    m_scroll = std::clamp(m_scroll, 0, GetMaxScroll());
    int top = m_bounds.ymin;
    int64_t lineStart = GetLineOffset(m_scroll);
    bool password = (m_flags & kPassword) != 0;
    for (int l = m_scroll; l < lineCount() && top <= m_bounds.ymax; ++l) {
        const EditLine& line = *m_lines[static_cast<size_t>(l)];
        LineMetrics m = GetLineMetrics(l);
        int baseline = top + m.ascent;
        int n = line.count();
        if (n > 0 && IsParagraphChar(line.chars[static_cast<size_t>(n - 1)].code)) --n;
        uint32_t firstColour = m_currentFormat.colour;
        uint32_t lastColour = m_currentFormat.colour;
        const bool justified = version >= kJustifiedRunsVersion && LineParaFormat(l).align == ParaFormat::kJustify;
        int start = 0;
        while (start < n) {
            const CharRecord& first = line.chars[static_cast<size_t>(start)];
            bool tab = first.code == kTabChar && !password;
            int64_t at = lineStart + start;
            bool selected = lo != hi && at >= lo && at < hi;
            int end = start + 1;
            while (end < n) {
                const CharRecord& r = line.chars[static_cast<size_t>(end)];
                int64_t position = lineStart + end;
                if (r.format != first.format || (r.code == kTabChar && !password) != tab) break;
                if (lo != hi && (position == lo || position == hi)) break;
                if (justified && line.chars[static_cast<size_t>(end - 1)].code == kSpace) break;
                ++end;
            }
            const CharFormat& format = *m_charFormats[first.format];
            if (start == 0) firstColour = format.colour;
            lastColour = format.colour;
            int x = GetCharX(l, start, nullptr, false) - m_hscroll;
            int xEnd = GetCharX(l, end, nullptr, false) - m_hscroll;
            if (selected)
                m_device->FillRect(std::max(x, m_bounds.xmin), std::max(top, m_bounds.ymin),
                                   std::min(xEnd, m_bounds.xmax), std::min(top + m.height, m_bounds.ymax),
                                   m_focused ? kSelectionFocused : kSelectionUnfocused);
            if (!tab) {
                std::u16string run;
                for (int k = start; k < end; ++k)
                    run.push_back(password ? u'*' : static_cast<char16_t>(line.chars[static_cast<size_t>(k)].code));
                m_device->SelectFont(*m_charFormats[first.format], version);
                m_device->DrawText(reinterpret_cast<const uint16_t*>(run.data()), static_cast<int>(run.size()),
                                   selected ? kSelectedText : format.colour, x, baseline);
                if ((format.styleFlags & CharFormat::kUnderline) != 0) {
                    int y = baseline + m.descent / 2;
                    m_device->DrawLine(x, y, std::min(xEnd, m_bounds.xmax), y, format.colour);
                }
            }
            start = end;
        }
        bool firstOfParagraph = l == 0 || m_lines[static_cast<size_t>(l - 1)]->EndsParagraph();
        if (firstOfParagraph && LineParaFormat(l).bullet) {
            const uint16_t bullet = kBullet;
            m_device->SelectFont(line.chars.empty() ? m_currentFormat : *m_charFormats[line.chars[0].format], version);
            m_device->DrawText(&bullet, 1, version <= 7 ? 0xFF000000u : firstColour,
                               GetCharX(l, 0, nullptr, false) - m_hscroll - ToDevice(kBulletOffset, false), baseline);
        }
        if (l == caretLine && m_caretShown && !IsReadOnly() && (m_flags & kNoCaret) == 0) {
            int x = std::clamp(GetCharX(l, caretOffset, nullptr, false) - m_hscroll, m_bounds.xmin, m_bounds.xmax);
            m_device->DrawLine(x, top, x, top + m.ascent + m.descent,
                               version <= kLastRunCaretVersion ? lastColour : m_currentFormat.colour);
        }
        lineStart += line.count();
        top += m.height;
    }
}
