#include "mediasdk/manifest/ManifestURL.h"

#include <string_view>

#include "mediasdk/kernel/StringBuilder.h"

namespace mediasdk {

namespace {
std::string_view view(const kernel::UTF8String& s) { return {s.c_str(), size_t(s.length())}; }
kernel::UTF8String text(std::string_view v) { return kernel::UTF8String(v.size(), v.data()); }
bool isSeparator(char c) { return c == '/' || c == '\\'; }

int32_t classify(std::string_view url) {
    url = url.substr(0, url.find('?'));
    bool separated = false;
    for (size_t i = url.size(); i > 1; --i)
        if (isSeparator(url[i - 1])) {
            separated = true;
            break;
        }
    if (!separated) return kURLBareName;
    if (url.starts_with("http:") || url.starts_with("https:") || url.find(":\\") != std::string_view::npos ||
        url.find(":/") != std::string_view::npos)
        return kURLAbsolute;
    return kURLRelative;
}

// [start of host, end of host) of an absolute URL, or npos when it has no "//" or "\\".
std::pair<size_t, size_t> hostSpan(std::string_view url) {
    for (size_t i = 0; i + 1 < url.size(); ++i) {
        if (isSeparator(url[i]) && url[i + 1] == url[i]) {
            size_t end = i + 2;
            while (end < url.size() && !isSeparator(url[end])) ++end;
            return {i + 2, end};
        }
    }
    return {std::string_view::npos, std::string_view::npos};
}
}  // namespace

int32_t classifyURL(const kernel::UTF8String& url) { return classify(view(url)); }

kernel::UTF8String urlHostPart(const kernel::UTF8String& url, bool withScheme) {
    const std::string_view v = view(url);
    if (classify(v) != kURLAbsolute) return text({});
    const auto [start, end] = hostSpan(v);
    if (start == std::string_view::npos) return text({});
    return text(withScheme ? v.substr(0, end) : v.substr(start, end - start));
}

kernel::Latin1String latin1FromUTF8(const kernel::UTF8String& source) {
    kernel::Latin1StringBuilder builder;
    builder.appendUTF8(source);
    kernel::Latin1String out;
    builder.toString(&out);
    return out;
}

kernel::UTF8String resolvePlaylistURL(const kernel::UTF8String& uri, const kernel::UTF8String& base, bool keepQuery) {
    const std::string_view u = view(uri);
    const std::string_view b = view(base);
    if (u == b || classify(u) == kURLAbsolute) return uri;

    std::string_view query;
    std::string_view dir = b;
    const size_t q = b.rfind('?');
    if (q != std::string_view::npos && q > 0) {
        query = b.substr(q);
        dir = b.substr(0, q + 1);
    }
    if (u.find('?') != std::string_view::npos || !keepQuery) query = {};

    std::string_view prefix;
    if (!u.empty() && isSeparator(u[0])) {
        if (classify(b) == kURLAbsolute) {
            const auto [start, end] = hostSpan(b);
            if (start != std::string_view::npos) prefix = b.substr(0, end);
        }
    } else {
        for (size_t i = dir.size(); i > 1; --i)
            if (isSeparator(dir[i - 1])) {
                prefix = dir.substr(0, i);
                break;
            }
    }
    kernel::StringBuilder out;
    for (const std::string_view part : {prefix, u, query})
        if (!part.empty()) out.appendBytes(part.data(), part.size());
    kernel::UTF8String result;
    out.toString(&result);
    return result;
}

}  // namespace mediasdk
