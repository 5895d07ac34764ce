#include <algorithm>
#include <vector>

#include "core/edittext/RichEdit.h"

namespace {

constexpr uint16_t kTabChar = 9;
constexpr uint16_t kPasswordChar = '*';

}  // namespace

void RichEdit::VisitRuns(const std::function<void(const GlyphRun&)>& visit) {
    DeviceLock lock(*m_device);
    if ((m_flags & kTextHidden) != 0) return;
    const int version = GetVersion();
    const int64_t lo = std::min(m_selBegin, m_selEnd), hi = std::max(m_selBegin, m_selEnd);
    const bool password = (m_flags & kPassword) != 0;
    m_scroll = std::clamp(m_scroll, 0, GetMaxScroll());
    int top = m_bounds.ymin;
    int64_t lineStart = GetLineOffset(m_scroll);
    std::vector<uint16_t> codes;
    std::vector<int> xs;
    for (int l = m_scroll; l < lineCount() && top <= m_bounds.ymax; ++l) {
        const EditLine& line = *m_lines[static_cast<size_t>(l)];
        const LineMetrics m = GetLineMetrics(l);
        int n = line.count();
        if (n > 0 && IsParagraphChar(line.chars[static_cast<size_t>(n - 1)].code)) --n;
        int start = 0;
        while (start < n) {
            const CharRecord& first = line.chars[static_cast<size_t>(start)];
            const bool selected = lo != hi && lineStart + start >= lo && lineStart + start < hi;
            int end = start + 1;
            while (end < n) {
                const int64_t position = lineStart + end;
                if (line.chars[static_cast<size_t>(end)].format != first.format) break;
                if (lo != hi && (position == lo || position == hi)) break;
                ++end;
            }
            codes.clear();
            xs.clear();
            for (int k = start; k < end; ++k) {
                const uint16_t code = line.chars[static_cast<size_t>(k)].code;
                if (code == kTabChar && !password) continue;
                codes.push_back(password ? kPasswordChar : code);
                xs.push_back(GetCharX(l, k, nullptr, false) - m_hscroll);
            }
            if (!codes.empty()) {
                CharFormat& format = *m_charFormats[first.format];
                m_device->SelectFont(format, version);
                visit(GlyphRun{&format, codes.data(), xs.data(), static_cast<int>(codes.size()), top + m.ascent,
                               selected, LineParaFormat(l).align});
            }
            start = end;
        }
        lineStart += line.count();
        top += m.height;
    }
}
