#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/edittext/RichEdit.h"
#include "core/edittext/TextFormatRecord.h"
#include "core/edittext/TextStyleSheet.h"

namespace {

constexpr const char* kEventScheme = "event:";
constexpr const char* kDefaultTarget = "_self";

}  // namespace

const InlineImage* RichEdit::GetImageAtPoint(int x, int y) {
    if (m_images.empty()) return nullptr;
    const int scrolled = GetScrolledHeight();
    const auto length = [this](int pixels, int space, bool vertical) {
        const int64_t twips = (static_cast<int64_t>(pixels) + 2 * static_cast<int64_t>(space)) * 20;
        return ToDevice(static_cast<int>(std::clamp<int64_t>(twips, 0, INT32_MAX / 2)), vertical);
    };
    for (size_t i = 0; i < std::min(m_images.size(), InlineImage::kMaxShown); ++i) {
        const InlineImage& image = m_images[i];
        const int64_t width = length(image.width, image.hspace, false);
        const int64_t height = length(image.height, image.vspace, true);
        const int64_t left = image.align == InlineImage::kRight ? m_bounds.xmax - width : m_bounds.xmin;
        const int64_t top = static_cast<int64_t>(image.top) + m_bounds.ymin - scrolled;
        if (x >= left && x < left + width && y >= top && y < top + height) return &image;
    }
    return nullptr;
}

const char* RichEdit::GetLinkAtPoint(int x, int y, std::string* target, bool* image) {
    if (image != nullptr) *image = false;
    if ((m_flags & kHtml) == 0) return nullptr;
    if (x < m_bounds.xmin || x > m_bounds.xmax || y < m_bounds.ymin || y > m_bounds.ymax) return nullptr;
    if (const InlineImage* hit = GetImageAtPoint(x, y); hit != nullptr && hit->url && !hit->url->empty()) {
        if (target != nullptr) *target = hit->target.value_or("");
        if (image != nullptr) *image = true;
        return hit->url->c_str();
    }
    int line = 0, offset = 0;
    FindCharAtPoint(x, y, &line, &offset, false, true);
    if (line < 0 || offset < 0 || offset >= GetLineLength(line)) return nullptr;
    const CharRecord& record = m_lines[static_cast<size_t>(line)]->chars[static_cast<size_t>(offset)];
    if (IsParagraphChar(record.code)) return nullptr;
    const CharFormat* format = GetCharFormat(record.format);
    if (format == nullptr || format->url.length() == 0) return nullptr;
    if (target != nullptr) *target = format->target;
    return format->url.c_str();
}

int64_t RichEdit::LinkCharAtPoint(int x, int y) {
    if (x < m_bounds.xmin || x > m_bounds.xmax || y < m_bounds.ymin || y > m_bounds.ymax) return -1;
    // Over an image no text link lights.
    if (GetImageAtPoint(x, y) != nullptr) return -1;
    int line = 0, offset = 0;
    FindCharAtPoint(x, y, &line, &offset, false, true);
    if (line < 0 || offset < 0 || offset >= GetLineLength(line)) return -1;
    const CharRecord& record = m_lines[static_cast<size_t>(line)]->chars[static_cast<size_t>(offset)];
    const CharFormat* format = GetCharFormat(record.format);
    if (IsParagraphChar(record.code) || format == nullptr || format->url.length() == 0) return -1;
    const int64_t at = GetTextIndex(line, offset);
    for (const InlineImage& image : m_images)
        if (image.position == at) return -1;
    return at;
}

void RichEdit::RestoreLinkHover() {
    if (m_linkHoverState != 0 && !m_linkHoverRecords.empty()) {
        SetCharRecords(m_linkHoverBegin, m_linkHoverRecords);
        int line = 0, offset = 0;
        FindLine(m_linkHoverBegin, &line, &offset);
        InvalidateMetrics();
        Relayout(std::max(line - 1, 0), 0);
    }
    m_linkHoverState = 0;
    m_linkHoverBegin = m_linkHoverEnd = 0;
    m_linkHoverRecords.clear();
}

bool RichEdit::UpdateLinkHover(int x, int y, bool pressed) {
    if (m_styleSheet == nullptr) return false;
    int state = 0;
    int64_t begin = 0, end = 0;
    if (const int64_t at = LinkCharAtPoint(x, y); at >= 0) {
        // The link is every neighbouring character with the same url, walked line by line from
        // the one under the pointer (only the link's own characters are visited).
        const auto urlAt = [&](int line, int offset) -> const ZorvelString* {
            const CharFormat* f =
                GetCharFormat(m_lines[static_cast<size_t>(line)]->chars[static_cast<size_t>(offset)].format);
            return f != nullptr ? &f->url : nullptr;
        };
        int line = 0, offset = 0;
        FindLine(at, &line, &offset);
        const ZorvelString url = *urlAt(line, offset);
        begin = at;
        for (int l = line, o = offset - 1; begin > 0; --o) {
            while (o < 0 && l > 0) o = GetLineLength(--l) - 1;
            if (o < 0 || urlAt(l, o) == nullptr || !(*urlAt(l, o) == url)) break;
            --begin;
        }
        end = at + 1;
        for (int l = line, o = offset + 1; end < m_textLength; ++o) {
            while (o >= GetLineLength(l) && l + 1 < lineCount()) ++l, o = 0;
            if (o >= GetLineLength(l) || urlAt(l, o) == nullptr || !(*urlAt(l, o) == url)) break;
            ++end;
        }
        state = pressed ? 2 : 1;
    }
    if (state == m_linkHoverState && begin == m_linkHoverBegin && end == m_linkHoverEnd) return false;
    RestoreLinkHover();
    if (state == 0) return true;
    m_linkHoverState = state;
    m_linkHoverBegin = begin;
    m_linkHoverEnd = end;
    m_linkHoverRecords = GetCharRecords(begin, end);
    if (const TextFormatRecord* style = m_styleSheet->Lookup(state == 2 ? "A:active" : "A:hover"))
        style->ApplyToRange(*this, begin, end);
    return true;
}

void RichEdit::ActivateLink(LinkHost& host, const std::string& url, const std::string& target) {
    // An empty url (an image tag's empty href) leads nowhere.
    if (url.empty()) return;
    size_t p = 0;
    while (p < url.size() && std::isspace(static_cast<unsigned char>(url[p])) != 0) ++p;
    size_t schemeLength = std::char_traits<char>::length(kEventScheme);
    bool event = url.size() - p >= schemeLength;
    for (size_t i = 0; event && i < schemeLength; ++i)
        event = std::tolower(static_cast<unsigned char>(url[p + i])) == kEventScheme[i];
    if (event && host.HasScriptObject()) {
        host.DispatchLinkEvent(url.substr(p + schemeLength));
        return;
    }
    host.QueueURLRequest(url, target.empty() ? kDefaultTarget : target);
}
