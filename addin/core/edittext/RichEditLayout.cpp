#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "core/edittext/LineBreakClasses.h"
#include "core/edittext/RichEdit.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr uint16_t kSpace = 32;
constexpr uint16_t kNoBreakSpace = 160;
constexpr uint16_t kHyphen = '-';
constexpr uint16_t kTab = 9;
constexpr int kBulletIndent = 720;
constexpr int kMinHScrollStep = 16;
constexpr int kCaretMargin = 4;

bool IsSpace(uint16_t c) { return c == kSpace || c == kNoBreakSpace; }
bool IsSpaceOrHyphen(uint16_t c) { return c == kSpace || c == kHyphen; }
bool IsDigit(uint16_t c) { return c >= '0' && c <= '9'; }
int Saturated(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int RichEdit::ToDevice(int length, bool vertical) const {
    if (length == 0 || UsesEmbeddedFonts()) return length;
    float scale = vertical ? m_scaleY : m_scaleX;
    return static_cast<int>(std::lround(static_cast<double>(length) * scale));
}

bool RichEdit::CanBreakBetween(uint16_t c, uint16_t d, bool hasNext) const {
    using namespace LineBreakClasses;
    int version = const_cast<RichEdit*>(this)->GetVersion();
    if (version <= 5) return IsSpaceOrHyphen(c);
    if (!hasNext) return false;
    int language = m_fontLanguage;
    if (version <= 9) {
        if (language == 0) return IsSpaceOrHyphen(c);
        if (IsLatinLike(c) && IsLatinLike(d)) return IsSpaceOrHyphen(c) || IsSpaceOrHyphen(d);
        if (IsNoBreakAfter(c) || IsNoBreakBefore(d)) return false;
        if (IsDigit(d) && IsPrefix(c)) return false;
        if (IsDigit(c) && IsSuffix(d)) return false;
        return true;
    }
    if (language == 0 || IsLatinLike(c)) return IsSpaceOrHyphen(c);
    return !IsNoBreakAfter(c);
}

bool RichEdit::CanBreakAfter(int64_t i) const {
    if (i < 0 || i >= m_textLength) return false;
    bool hasNext = i + 1 < m_textLength;
    return CanBreakBetween(CharAt(i), hasNext ? CharAt(i + 1) : 0, hasNext);
}

int RichEdit::LineStart(int line, const ParaFormat& format, bool firstOfParagraph) const {
    int start = (firstOfParagraph ? ToDevice(format.indent, false) : 0) + ToDevice(format.blockIndent, false) +
                (format.bullet ? ToDevice(kBulletIndent, false) : 0);
    int margin = ToDevice(format.leftMargin, false);
    if (line >= 0 && static_cast<size_t>(line) < m_imageIndents.size())
        margin = std::max<int>(margin, m_imageIndents[static_cast<size_t>(line)].left);
    start += margin;
    if (const_cast<RichEdit*>(this)->GetVersion() >= 8 && start < 0) start = 0;
    return start;
}

int RichEdit::RightMargin(int line, const ParaFormat& format) const {
    int margin = ToDevice(format.rightMargin, false);
    if (line >= 0 && static_cast<size_t>(line) < m_imageIndents.size())
        margin = std::max<int>(margin, m_imageIndents[static_cast<size_t>(line)].right);
    return margin;
}

void RichEdit::IndentForImages(int count, int index, bool firstLine, const ParaFormat& para) {
    auto boxHeight = [this](const InlineImage& image) {
        int64_t twips = (static_cast<int64_t>(image.height) + 2 * static_cast<int64_t>(image.vspace)) * 20;
        return ToDevice(static_cast<int>(std::clamp<int64_t>(twips, INT32_MIN / 2, INT32_MAX / 2)), true);
    };
    auto recordMargin = [&para](InlineImage& image) {
        if (image.height != 0)
            image.marginOffset = (image.align == InlineImage::kRight ? para.rightMargin : para.leftMargin) / 20;
    };
    auto setIndent = [this](const InlineImage& image, int line) {
        if (line < 0) return;
        int64_t twips = (static_cast<int64_t>(image.width) + 2 * static_cast<int64_t>(image.hspace) +
                         static_cast<int64_t>(image.marginOffset)) *
                        20;
        int device = ToDevice(static_cast<int>(std::clamp<int64_t>(twips, 0, UINT16_MAX)), false);
        auto value = static_cast<uint16_t>(std::clamp(device, 0, static_cast<int>(UINT16_MAX)));
        if (m_imageIndents.size() <= static_cast<size_t>(line)) m_imageIndents.resize(static_cast<size_t>(line) + 1);
        ImageIndent& indent = m_imageIndents[static_cast<size_t>(line)];
        (image.align == InlineImage::kRight ? indent.right : indent.left) = value;
    };
    if (firstLine) {
        m_imageFlowChars = 0;
        m_imageFlowHeight = 0;
        for (InlineImage& image : m_images) image.placement = InlineImage::kDone;
        // Only an image at the very start is beside the first line: any other is reached below
        // with the line that holds it (taking the list's first wherever it stands would indent
        // the first lines around a box drawn further down).
        InlineImage& image = m_images.front();
        if (image.position != 0) return;
        image.top = 0;
        image.placement = InlineImage::kPlacing;
        recordMargin(image);
        if (image.height != 0) setIndent(image, index);
        return;
    }
    int64_t before = m_imageFlowChars;
    m_imageFlowChars += count;
    m_imageFlowHeight += GetLineMetrics(index).height;
    const int running = Saturated(m_imageFlowHeight);
    bool stacking = GetVersion() >= 9;
    const size_t shown = std::min(m_images.size(), InlineImage::kMaxShown);
    for (size_t i = 0; i < shown; ++i) {
        InlineImage& image = m_images[i];
        if (before < image.position && image.position <= m_imageFlowChars) {
            image.placement = InlineImage::kPlacing;
            image.top = running;
            if (stacking) {
                bool stacked = false;
                for (size_t k = 0; k < shown; ++k) {
                    const InlineImage& other = m_images[k];
                    if (k == i || other.align != image.align) continue;
                    if (other.placement == InlineImage::kPlacing) {
                        image.top = Saturated(int64_t{other.top} + boxHeight(other));
                        stacked = true;
                    } else if (other.placement == InlineImage::kStacked) {
                        image.top = Saturated(int64_t{image.top} + boxHeight(other));
                        stacked = true;
                    }
                }
                if (stacked) image.placement = InlineImage::kStacked;
            }
            recordMargin(image);
        }
        if (stacking && image.placement == InlineImage::kStacked && running >= image.top)
            image.placement = InlineImage::kPlacing;
        if (image.placement != InlineImage::kPlacing) continue;
        if (image.height != 0 && int64_t{image.top} + boxHeight(image) > running)
            setIndent(image, index + 1);
        else
            image.placement = InlineImage::kDone;
    }
}

void RichEdit::SetGlyphRendererHost(std::unique_ptr<GlyphRendererHost> host) {
    m_glyphHost = std::move(host);
    m_glyphFit = nullptr;
    UpdateGlyphRenderer();
}

bool RichEdit::DecideGlyphRenderer() {
    DeviceGlyphFit* fit = nullptr;
    const bool changed = m_glyphHost != nullptr && m_glyphHost->UpdateGlyphRenderer(*this, &fit);
    m_glyphFit = fit;
    return changed;
}

bool RichEdit::UpdateGlyphRenderer() {
    if (!DecideGlyphRenderer()) return false;
    if (lineCount() > 0) Relayout(0, 0);
    return true;
}

double RichEdit::MeasureRange(const CharRecord* chars, int count, double x, const ParaFormat& para,
                              const CharRecord* next) {
    DeviceGlyphFit* fit = m_glyphFit != nullptr ? m_glyphFit->ForParagraph(para.align == ParaFormat::kLeft) : nullptr;
    // What the device is given of a record: a password field shows stars.
    auto shown = [this](uint16_t c) -> uint16_t {
        return (m_flags & kPassword) != 0 && !IsParagraphChar(c) ? uint16_t{u'*'} : c;
    };
    double width = 0;
    std::u16string run;
    int i = 0;
    while (i < count) {
        int format = chars[i].format;
        run.clear();
        while (i < count && chars[i].format == format) {
            run.push_back(static_cast<char16_t>(shown(chars[i].code)));
            ++i;
        }
        const CharRecord* after = i < count ? &chars[i] : next;
        const uint16_t following = after != nullptr ? shown(after->code) : 0;
        m_device->SelectFont(*m_charFormats[static_cast<size_t>(format)], GetVersion());
        width += m_device->MeasureText(reinterpret_cast<const uint16_t*>(run.data()), static_cast<int>(run.size()), fit,
                                       x + width, after != nullptr ? &following : nullptr);
    }
    return width;
}

// The end (exclusive) of the line that starts at begin inside the paragraph [begin, end).
int RichEdit::FitOne(const std::vector<CharRecord>& text, size_t begin, size_t end, int index, bool firstOfParagraph) {
    const ParaFormat* para = GetParaFormat(text[begin].paraFormat);
    if (para == nullptr) para = &m_paraFormat;
    int width = m_bounds.xmax - m_bounds.xmin;
    int left = LineStart(index, *para, firstOfParagraph);
    int right = width - std::min(width, RightMargin(index, *para));
    double available = std::max(0, right - std::min(width, left));
    // The pen where GetCharX starts the line.
    const double pen = std::min(m_bounds.xmin + left, m_bounds.xmax);
    // Widths add up character by character, so every character is measured once per line and
    // the whole layout stays linear in the text's length.
    size_t fit = begin;
    double used = 0;
    size_t contentEnd = end;
    while (contentEnd > begin && IsParagraphChar(text[contentEnd - 1].code)) --contentEnd;
    while (fit < contentEnd) {
        size_t step = IsHighSurrogate(text[fit].code) && fit + 1 < contentEnd ? 2 : 1;
        double w = MeasureRange(&text[fit], static_cast<int>(step), pen + used, *para,
                                fit + step < end ? &text[fit + step] : nullptr);
        if (used + w > available && !IsSpace(text[fit].code)) break;
        used += w;
        fit += step;
    }
    size_t breakAt = fit;
    if (fit < contentEnd) {
        // Back to the last break opportunity inside what fits.
        size_t candidate = 0;
        for (size_t i = fit; i > begin; --i) {
            uint16_t c = text[i - 1].code;
            uint16_t d = text[i].code;
            if (IsHighSurrogate(c)) continue;
            if (CanBreakBetween(c, d, true)) {
                candidate = i;
                break;
            }
        }
        if (candidate > begin) {
            breakAt = candidate;
        } else if (fit == begin) {
            // A single character that does not fit still stays alone on its line.
            breakAt = begin + (IsHighSurrogate(text[begin].code) && begin + 1 < contentEnd ? 2 : 1);
        }
    } else {
        breakAt = contentEnd;
    }
    while (breakAt < contentEnd && IsSpace(text[breakAt].code)) ++breakAt;
    if (breakAt == contentEnd && contentEnd < end) ++breakAt;
    return static_cast<int>(breakAt);
}

void RichEdit::FitLines(std::vector<CharRecord>& text, int at) {
    bool wrap = (m_flags & kWordWrap) != 0 && m_bounds.xmax > m_bounds.xmin;
    bool firstOfParagraph = at == 0 || m_lines[static_cast<size_t>(at - 1)]->EndsParagraph();
    size_t position = 0;
    int index = at;
    DeviceLock lock(*m_device);
    bool images = !m_images.empty();
    if (images && at == 0) {
        m_imageIndents.clear();
        const ParaFormat* first = text.empty() ? nullptr : GetParaFormat(text[0].paraFormat);
        IndentForImages(0, 0, true, first != nullptr ? *first : m_paraFormat);
    }
    while (position < text.size()) {
        size_t paraEnd = position;
        while (paraEnd < text.size() && !IsParagraphChar(text[paraEnd].code)) ++paraEnd;
        if (paraEnd < text.size()) ++paraEnd;
        size_t lineEnd = wrap ? static_cast<size_t>(FitOne(text, position, paraEnd, index, firstOfParagraph)) : paraEnd;
        lineEnd = std::max(lineEnd, position + 1);
        InsertLine(index);
        EditLine& line = *m_lines[static_cast<size_t>(index)];
        line.chars.assign(text.begin() + static_cast<std::ptrdiff_t>(position),
                          text.begin() + static_cast<std::ptrdiff_t>(lineEnd));
        m_textLength += line.count();
        if (images) IndentForImages(line.count(), index, false, LineParaFormat(index));
        ++index;
        firstOfParagraph = IsParagraphChar(text[lineEnd - 1].code);
        position = lineEnd;
    }
}

void RichEdit::Relayout(int first, int keep) {
    first = std::clamp(first, 0, lineCount() - 1);
    // Lines beside images depend on every line above them, so a field with images is laid out whole.
    if (!m_images.empty()) first = keep = 0;
    if (m_images.empty()) m_imageIndents.clear();
    // Content first: an image without a size in its tag takes its content's.
    if (m_imageHost)
        for (size_t i = 0; i < std::min(m_images.size(), InlineImage::kMaxShown); ++i)
            if (InlineImage& image = m_images[i]; image.contentDepth < 0 && !image.loadFailed)
                image.loadFailed = !m_imageHost->LoadImage(image);
    // The layout measures as the glyphs will be drawn.
    DecideGlyphRenderer();
    int last = lineCount() - 1 - std::max(keep, 0);
    m_wordWrapState = (m_flags & kWordWrap) != 0;
    m_textWidthCache = -1;
    m_glyphSizeCache = -1;
    m_autoSizeDone = false;
    if (last < first) return;
    // The lines from first on are cut again from their characters taken as one text.
    std::vector<CharRecord> text;
    for (int l = first; l <= last; ++l) {
        const auto& chars = m_lines[static_cast<size_t>(l)]->chars;
        text.insert(text.end(), chars.begin(), chars.end());
    }
    DeleteLines(first, last);
    FitLines(text, first);
    if (lineCount() == 0 || m_lines.back()->EndsParagraph()) InsertLine(lineCount());
    PlaceImages();
}

double RichEdit::PositionImageX(const InlineImage& image) {
    const bool newer = GetVersion() >= 9;
    if (image.align != InlineImage::kRight)
        return image.hspace + image.marginOffset + (newer ? m_bounds.xmin / 20.0 + 2 : 0.0);
    const double right = (m_bounds.xmax - m_bounds.xmin) / 20.0 + (newer ? m_bounds.xmin / 20.0 : -4.0);
    return right - image.hspace - image.width - image.marginOffset;
}

double RichEdit::PositionImageY(const InlineImage& image, int scrolledHeight) {
    const int unit = ToDevice(2000, true);
    const double s = unit == 0 ? 1.0 : 100.0 / unit;
    double y = s * image.top + image.vspace - scrolledHeight * s;
    if (GetVersion() >= 9 && m_bounds.ymin != 0) y += 2 + (m_bounds.ymin / 20.0 - 2);
    return y;
}

void RichEdit::PlaceImages() {
    if (!m_imageHost || m_images.empty()) return;
    const int scrolled = GetScrolledHeight();
    for (const InlineImage& image : m_images)
        if (image.contentDepth >= 0)
            m_imageHost->MoveImage(image, PositionImageX(image), PositionImageY(image, scrolled));
}

int RichEdit::GetCharX(int lineIndex, int offset, int* lineEnd, bool withoutAlignment) {
    if (lineIndex < 0 || lineIndex >= lineCount()) {
        if (lineEnd != nullptr) *lineEnd = m_bounds.xmin;
        return m_bounds.xmin;
    }
    DeviceLock lock(*m_device);
    EditLine& line = *m_lines[static_cast<size_t>(lineIndex)];
    const ParaFormat& para = LineParaFormat(lineIndex);
    bool first = lineIndex == 0 || m_lines[static_cast<size_t>(lineIndex - 1)]->EndsParagraph();
    int start = std::min(m_bounds.xmin + LineStart(lineIndex, para, first), m_bounds.xmax);
    int rightLimit = m_bounds.xmax - RightMargin(lineIndex, para);
    int n = line.count();
    offset = std::clamp(offset, 0, n);
    // x of every position of the line, tabs advancing to their stops.
    std::vector<int> xs(static_cast<size_t>(n) + 1);
    double x = start;
    int version = GetVersion();
    for (int i = 0; i < n; ++i) {
        xs[static_cast<size_t>(i)] = static_cast<int>(x);
        const CharRecord& record = line.chars[static_cast<size_t>(i)];
        if (record.code == kTab && (m_flags & kPassword) == 0) {
            CharFormat& format = *m_charFormats[record.format];
            format.EnsureMetrics(*m_device, version);
            double next = x;
            if (!para.tabStops.empty()) {
                for (uint32_t stop : para.tabStops) {
                    int position =
                        m_bounds.xmin + ToDevice(para.leftMargin, false) + ToDevice(static_cast<int>(stop * 20), false);
                    if (position > x) {
                        next = position;
                        break;
                    }
                }
            } else {
                int step = 4 * format.metrics[2];
                if (step > 0) next = (std::floor((x - start) / step) + 1) * step + start;
            }
            x = next;
        } else if (!IsParagraphChar(record.code)) {
            x += MeasureRange(&record, 1, x, para, i + 1 < n ? &line.chars[static_cast<size_t>(i + 1)] : nullptr);
        }
    }
    xs[static_cast<size_t>(n)] = static_cast<int>(x);
    int end = xs[static_cast<size_t>(n)];
    int shift = 0;
    if (!withoutAlignment) {
        int contentEnd = n;
        while (contentEnd > 0 && IsParagraphChar(line.chars[static_cast<size_t>(contentEnd - 1)].code)) --contentEnd;
        int e = xs[static_cast<size_t>(contentEnd)];
        if (version >= 8) {
            int k = contentEnd;
            while (k > 0 && IsSpace(line.chars[static_cast<size_t>(k - 1)].code)) --k;
            e = xs[static_cast<size_t>(k)];
        }
        if (para.align == ParaFormat::kRight) shift = rightLimit - e - 1;
        if (para.align == ParaFormat::kCenter) shift = static_cast<int>(std::floor((rightLimit - e) / 2.0));
        // A line a soft break (carriage return) ends is stretched; one a line feed ends is not.
        if (para.align == ParaFormat::kJustify && version >= 8 && lineIndex != lineCount() - 1 &&
            !(n > 0 && line.chars[static_cast<size_t>(n - 1)].code == kLineFeed)) {
            int k = contentEnd;
            while (k > 0 && IsSpace(line.chars[static_cast<size_t>(k - 1)].code)) --k;
            // The last glyph ends at the right limit: the spacing after it is no part of the line.
            if (k > 0)
                if (const CharFormat* last = GetCharFormat(line.chars[static_cast<size_t>(k - 1)].format))
                    e -= ToDevice(last->letterSpacing, false);
            int spaces = 0, before = 0;
            for (int i = 0; i < k; ++i) {
                if (line.chars[static_cast<size_t>(i)].code == kSpace) {
                    ++spaces;
                    if (i < offset) ++before;
                }
            }
            int extra = rightLimit - e;
            if (spaces > 0 && extra > 0) shift = before * extra / spaces;
        }
        if (shift < 0) shift = 0;
    }
    if (lineEnd != nullptr) *lineEnd = end + shift;
    return xs[static_cast<size_t>(offset)] + shift;
}

void RichEdit::FindCharAtPoint(int x, int y, int* outLine, int* outOffset, bool nearest, bool visibleOnly) {
    x = std::clamp(x, m_bounds.xmin, m_bounds.xmax);
    y = std::clamp(y, m_bounds.ymin, m_bounds.ymax);
    int top = m_bounds.ymin;
    int l = m_scroll;
    bool hit = false;
    for (; l < lineCount(); ++l) {
        int h = GetLineMetrics(l).height;
        if (y < top + h) {
            hit = true;
            break;
        }
        if (l == lineCount() - 1 || top + h >= m_bounds.ymax) break;
        top += h;
    }
    if (l >= lineCount()) l = lineCount() - 1;
    if (!hit && visibleOnly) {
        *outLine = *outOffset = -1;
        return;
    }
    int n = GetLineLength(l);
    // The first offset whose x lies at or right of the point.
    int lo = 0, hi = n;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (GetCharX(l, mid, nullptr, false) - m_hscroll < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    int d = lo;
    if (d > 0 && (d > n || GetCharX(l, d, nullptr, false) - m_hscroll != x)) {
        if (nearest) {
            int a = GetCharX(l, d - 1, nullptr, false) - m_hscroll;
            int b = GetCharX(l, d, nullptr, false) - m_hscroll;
            if (x < (a + b) / 2) d = d - 1;
        } else {
            d = d - 1;
        }
    }
    *outLine = l;
    *outOffset = d;
}

int RichEdit::GetMaxScroll() {
    int count = lineCount();
    if (IsReadOnly() && count > 1 && m_lines.back()->chars.empty()) --count;
    if (count < 2) return 0;
    int version = GetVersion();
    int room = m_bounds.ymax - m_bounds.ymin;
    int sum = 0;
    int first = count - 1;
    for (int l = count - 1; l >= 0; --l) {
        LineMetrics m = GetLineMetrics(l);
        int need = version >= 8 ? m.ascent + m.descent + (l == count - 1 ? 0 : std::max(m.leading, 0)) : m.height;
        if (sum + need > room && l != count - 1) break;
        sum += version >= 8 ? need : m.height;
        first = l;
    }
    return std::min(first, lineCount() - 1);
}

void RichEdit::SetScroll(int n) {
    m_scroll = n == 0 ? 0 : std::clamp(n, 0, GetMaxScroll());
    ReportScroll();
}

int RichEdit::GetBottomScroll() {
    int room = m_bounds.ymax - m_bounds.ymin;
    int top = 0, visible = 0;
    for (int l = m_scroll; l < lineCount(); ++l) {
        LineMetrics m = GetLineMetrics(l);
        if (top + m.ascent + m.descent > room) break;
        ++visible;
        top += m.height;
    }
    return std::max(visible, 1);
}

int RichEdit::VisibleLines() { return GetBottomScroll(); }

int RichEdit::TallestLineFromScroll() {
    const int from = std::max(m_scroll, 0);
    if (m_glyphSizeCache >= 0 && m_glyphSizeScroll == from) return m_glyphSizeCache;
    int tallest = 0;
    for (int line = from; line < lineCount(); ++line) tallest = std::max(tallest, GetLineMetrics(line).height);
    m_glyphSizeCache = tallest;
    m_glyphSizeScroll = from;
    return tallest;
}

int RichEdit::GetTextWidth() {
    if (m_textWidthCache >= 0) return m_textWidthCache;
    int widest = 0;
    int version = GetVersion();
    for (int l = 0; l < lineCount(); ++l) {
        int end = 0;
        int x = GetCharX(l, 0, &end, false);
        widest = std::max(widest, version >= 7 ? end - x : end - m_bounds.xmin);
    }
    m_textWidthCache = widest;
    return widest;
}

int RichEdit::GetMaxHScroll() {
    if ((m_flags & kWordWrap) != 0) return 0;
    int xmin = GetVersion() >= 9 && m_bounds.xmin == kEmptyRect ? 0 : m_bounds.xmin;
    int widest = 0;
    for (int l = 0; l < lineCount(); ++l) {
        int end = 0;
        GetCharX(l, 0, &end, false);
        widest = std::max(widest, end - xmin);
    }
    int width = m_bounds.xmax - m_bounds.xmin;
    if (!IsReadOnly()) widest += std::max(width / 4, kMinHScrollStep);
    return std::max(0, widest - width);
}

void RichEdit::SetHScroll(int h) {
    bool fixed = (m_flags & (kWordWrap | kNoSelect)) != 0 && (m_flags & kHScrollExplicit) == 0;
    m_hscroll = h == 0 || fixed ? 0 : std::clamp(h, 0, GetMaxHScroll());
    ReportScroll();
}

int RichEdit::GetTextHeight() {
    int count = lineCount();
    if (IsReadOnly() && count > 1 && m_lines.back()->chars.empty()) --count;
    int version = GetVersion();
    int sum = 0;
    if (m_charFormats.size() == 1 && m_paraFormats.size() == 1 && GetLineMetrics(0).height != 0) {
        LineMetrics m = GetLineMetrics(0);
        sum = m.height * count;
        if (version >= 8 && count > 1) sum -= m.leading;
        return sum;
    }
    for (int l = 0; l < count; ++l) sum += GetLineMetrics(l).height;
    if (version >= 8 && count > 1) sum -= GetLineMetrics(count - 1).leading;
    return sum;
}

int RichEdit::GetScrolledHeight() {
    int sum = 0;
    for (int l = 0; l < m_scroll && l < lineCount(); ++l) sum += GetLineMetrics(l).height;
    return sum;
}

void RichEdit::ScrollToCaret() {
    int line = 0, offset = 0;
    FindLine(m_selEnd, &line, &offset);
    if (line >= lineCount()) return;
    if (line < m_scroll) {
        m_scroll = line;
    } else {
        int visible = VisibleLines();
        if (line >= m_scroll + visible) m_scroll = std::clamp(line - visible + 1, 0, GetMaxScroll());
    }
    if ((m_flags & kWordWrap) != 0) return;
    int width = m_bounds.xmax - m_bounds.xmin;
    if (GetTextWidth() < width) {
        m_hscroll = 0;
        return;
    }
    bool rightAligned = LineParaFormat(line).align == ParaFormat::kRight;
    int c = GetCharX(line, offset, nullptr, false) - m_hscroll;
    int f = m_bounds.xmax - kCaretMargin + (rightAligned ? 3 : 0);
    if (m_autoSize != 0 && GetVersion() >= 9) f = m_bounds.xmax;
    int e = std::max(width / 4, kMinHScrollStep);
    if (c < m_bounds.xmin) {
        int difference = m_bounds.xmin - c;
        int step = rightAligned ? difference : (difference + e - 1) / e * e;
        int h = m_hscroll - step;
        m_hscroll = h == m_hscroll ? 0 : std::max(h, 0);
    } else if (c < f) {
        if (rightAligned) SetHScroll(c + m_hscroll - f);
    } else {
        int h = c + m_hscroll - f;
        if (!rightAligned) h += e - (h % e);
        m_hscroll = std::clamp(h, 0, std::max(GetMaxHScroll(), h));
    }
}

bool RichEdit::SetEditRect(const Rect& rect) {
    bool wrap = (m_flags & kWordWrap) != 0;
    bool sizeChanged = rect.xmax - rect.xmin != m_bounds.xmax - m_bounds.xmin ||
                       rect.ymax - rect.ymin != m_bounds.ymax - m_bounds.ymin;
    bool moved = !(rect == m_bounds);
    if (!moved && wrap == m_wordWrapState) return false;
    m_bounds = rect;
    if (sizeChanged || wrap != m_wordWrapState || (moved && GetVersion() <= 7)) {
        InvalidateMetrics();
        for (auto& format : m_paraFormats) format.ResetImageIndents();
        Relayout(0, 0);
    }
    m_scroll = std::clamp(m_scroll, 0, GetMaxScroll());
    SetHScroll(m_hscroll);
    // Images stand relative to the text area, which may have moved without a new layout.
    PlaceImages();
    return true;
}

void RichEdit::ReportScroll() {
    PlaceImages();
    if (GetVersion() < 6 || !m_scrollQueue) return;
    const int now[4] = {m_scroll, GetMaxScroll(), m_hscroll, GetMaxHScroll()};
    if (std::equal(now, now + 4, m_lastReport)) return;
    std::copy(now, now + 4, m_lastReport);
    if (m_scrollerPending) return;
    m_scrollerPending = true;
    m_scrollQueue();
}
