#include "products/player/QuenthAddIn/LaunchLinks.h"

#include <cctype>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool HasScheme(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
    }
    return std::isalpha(static_cast<unsigned char>(text[0])) != 0;
}

}  // namespace

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string RemovePercentEscapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string MovieUrlOfSchemeLink(const std::string& link) {
    std::string url = ReplaceAll(link, "quenthpro:", "");
    const size_t at = url.find("dwzUrl=");
    if (at != std::string::npos) url = RemovePercentEscapes(ReplaceAll(url.substr(at), "dwzUrl=", ""));
    return ReplaceAll(url, "shell.dwz", "shell_sgn.dwz");
}

std::string QueryOfDocument(const std::string& document) {
    if (document.rfind("file://", 0) != 0) return {};
    const size_t query = document.find('?');
    if (query == std::string::npos) return {};
    return document.substr(query, document.find('#', query) - query);
}

std::string LocalPathOfDocument(const std::string& document) {
    constexpr const char kFileScheme[] = "file://";
    // A file URL's query and fragment are no part of the file's name (the query is the movie's).
    if (document.rfind(kFileScheme, 0) == 0) {
        const std::string rest = document.substr(sizeof kFileScheme - 1);
        return RemovePercentEscapes(rest.substr(0, rest.find_first_of("?#")));
    }
    if (HasScheme(document)) return {};
    return document;
}
