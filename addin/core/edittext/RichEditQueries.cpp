#include <algorithm>
#include <cmath>

#include "core/edittext/RichEdit.h"

namespace {

constexpr int kTwipsPerPixel = 20;
// Script points are taken one pixel left and two up; a field from a record of version 9 or later
// takes them one pixel right and one up.
constexpr double kScriptOffsetX = -1;
constexpr double kScriptOffsetY = -2;
constexpr double kRecordOffsetX = 1;
constexpr double kRecordOffsetY = -1;
constexpr int kRecordOffsetVersion = 9;

}  // namespace

// The point in field twips, or false outside the bounds.
static bool ToField(RichEdit& edit, double px, double py, int* x, int* y) {
    const RichEdit::Rect& b = edit.bounds();
    const bool newer = edit.fromRecord() && edit.GetVersion() >= kRecordOffsetVersion;
    const double dx = newer ? kRecordOffsetX : kScriptOffsetX, dy = newer ? kRecordOffsetY : kScriptOffsetY;
    double fx = (px + dx) * kTwipsPerPixel, fy = (py + dy) * kTwipsPerPixel;
    if (!std::isfinite(fx) || !std::isfinite(fy)) return false;
    *x = b.xmin + edit.ToDevice(static_cast<int>(std::clamp(fx, -1e9, 1e9)), false);
    *y = b.ymin + edit.ToDevice(static_cast<int>(std::clamp(fy, -1e9, 1e9)), true);
    return *x >= b.xmin && *x <= b.xmax && *y >= b.ymin && *y <= b.ymax;
}

int RichEdit::GetLineIndexAtPoint(double px, double py) {
    int x = 0, y = 0;
    if (!ToField(*this, px, py, &x, &y)) return -1;
    int top = m_bounds.ymin;
    for (int l = m_scroll; l < lineCount(); ++l) {
        top += GetLineMetrics(l).height;
        if (y < top) return l;
    }
    return lineCount() - 1;
}

int64_t RichEdit::GetCharIndexAtPoint(double px, double py) {
    int x = 0, y = 0;
    if (!ToField(*this, px, py, &x, &y)) return -1;
    int line = GetLineIndexAtPoint(px, py);
    if (line < 0) return -1;
    int end = 0;
    int start = GetCharX(line, 0, &end, false) - m_hscroll;
    if (x < start || x > end - m_hscroll) return -1;
    int found = 0, offset = 0;
    FindCharAtPoint(x + m_hscroll, y, &found, &offset, false, false);
    int n = GetLineLength(line);
    if (offset >= n) return -1;
    return GetLineOffset(line) + offset;
}

int64_t RichEdit::GetInsertionIndexAtPoint(double px, double py) {
    if (m_textLength == 0) return 0;
    int x = 0, y = 0;
    ToField(*this, px, py, &x, &y);
    x = std::clamp(x, m_bounds.xmin, m_bounds.xmax);
    y = std::clamp(y, m_bounds.ymin, m_bounds.ymax);
    int top = m_bounds.ymin, line = -1;
    for (int l = m_scroll; l < lineCount(); ++l) {
        top += GetLineMetrics(l).height;
        if (y < top) {
            line = l;
            break;
        }
    }
    if (line < 0) return m_textLength;
    int found = 0, offset = 0;
    FindCharAtPoint(x + m_hscroll, y, &found, &offset, false, false);
    return GetTextIndex(line, offset);
}

bool RichEdit::GetCharBoundaries(int64_t i, Rect* out, bool atEnd) {
    if (i < 0 || i > m_textLength || (i == m_textLength && !atEnd)) return false;
    int line = 0, offset = 0;
    FindLine(i, &line, &offset);
    if (line >= lineCount()) return false;
    int first = GetVersion() <= 12 ? 0 : m_scroll;
    if (line < m_scroll) return false;
    int top = m_bounds.ymin;
    for (int l = first; l < line; ++l)
        if (l >= m_scroll) top += GetLineMetrics(l).height;
    LineMetrics m = GetLineMetrics(line);
    if (top > m_bounds.ymax) return false;
    int left = GetCharX(line, offset, nullptr, false) - m_hscroll;
    int right = atEnd ? left : GetCharX(line, offset + 1, nullptr, false) - m_hscroll;
    if (!atEnd && right == left) return false;
    *out = {left, right, top, top + m.height};
    return true;
}

RichEdit::PixelMetrics RichEdit::GetLineMetricsInPixels(int line) {
    if (line < 0 || line >= lineCount()) return {0, 0, 0, 0, 0, 0};
    int end = 0;
    int x = GetCharX(line, 0, &end, false);
    LineMetrics m = GetLineMetrics(line);
    double k = 1.0 / kTwipsPerPixel;
    double leading = GetVersion() >= 10 ? m.leading * k : std::fabs(m.leading * k);
    return {x * k, (end - x) * k, m.height * k, m.ascent * k, m.descent * k, leading};
}
