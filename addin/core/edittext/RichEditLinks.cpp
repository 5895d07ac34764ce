#include <cctype>

#include "core/edittext/RichEdit.h"

namespace {

constexpr const char* kEventScheme = "event:";
constexpr const char* kDefaultTarget = "_self";

}  // namespace

const char* RichEdit::GetLinkAtPoint(int x, int y, std::string* target) {
    if ((m_flags & kHtml) == 0) return nullptr;
    if (x < m_bounds.xmin || x > m_bounds.xmax || y < m_bounds.ymin || y > m_bounds.ymax) return nullptr;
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

void RichEdit::ActivateLink(LinkHost& host, const std::string& url, const std::string& target) {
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
