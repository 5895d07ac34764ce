#include "mediasdk/net/HeaderCollection.h"

#include <cstring>
#include <string>

namespace mediasdk {

namespace {

const char* const kNames[kHeaderNameCount] = {"Cache-Control",
                                              "Connection",
                                              "Date",
                                              "Pragma",
                                              "Trailer",
                                              "Transfer-Encoding",
                                              "Upgrade",
                                              "Via",
                                              "Warning",
                                              "Accept",
                                              "Accept-Charset",
                                              "Accept-Encoding",
                                              "Accept-Language",
                                              "Authorization",
                                              "Expect",
                                              "From",
                                              "Host",
                                              "If-Match",
                                              "If-Modified-Since",
                                              "If-None-Match",
                                              "If-Range",
                                              "If-Unmodified-Since",
                                              "Max-Forwards",
                                              "Proxy-Authorization",
                                              "Range",
                                              "Referer",
                                              "TE",
                                              "User-Agent",
                                              "Cookie",
                                              "Accept-Ranges",
                                              "Age",
                                              "ETag",
                                              "Location",
                                              "Proxy-Authenticate",
                                              "Retry-After",
                                              "Server",
                                              "Vary",
                                              "WWW-Authenticate",
                                              "Set-Cookie",
                                              "Allow",
                                              "Content-Encoding",
                                              "Content-Language",
                                              "Content-Length",
                                              "Content-Location",
                                              "Content-MD5",
                                              "Content-Range",
                                              "Content-Type",
                                              "Expires",
                                              "Last-Modified",
                                              ""};

const char* const kNamesColon[kHeaderNameCount] = {"Cache-Control:",
                                                   "Connection:",
                                                   "Date:",
                                                   "Pragma:",
                                                   "Trailer:",
                                                   "Transfer-Encoding:",
                                                   "Upgrade:",
                                                   "Via:",
                                                   "Warning:",
                                                   "Accept:",
                                                   "Accept-Charset:",
                                                   "Accept-Encoding:",
                                                   "Accept-Language:",
                                                   "Authorization:",
                                                   "Expect:",
                                                   "From:",
                                                   "Host:",
                                                   "If-Match:",
                                                   "If-Modified-Since:",
                                                   "If-None-Match:",
                                                   "If-Range:",
                                                   "If-Unmodified-Since:",
                                                   "Max-Forwards:",
                                                   "Proxy-Authorization:",
                                                   "Range:",
                                                   "Referer:",
                                                   "TE:",
                                                   "User-Agent:",
                                                   "Cookie:",
                                                   "Accept-Ranges:",
                                                   "Age:",
                                                   "ETag:",
                                                   "Location:",
                                                   "Proxy-Authenticate:",
                                                   "Retry-After:",
                                                   "Server:",
                                                   "Vary:",
                                                   "WWW-Authenticate:",
                                                   "Set-Cookie:",
                                                   "Allow:",
                                                   "Content-Encoding:",
                                                   "Content-Language:",
                                                   "Content-Length:",
                                                   "Content-Location:",
                                                   "Content-MD5:",
                                                   "Content-Range:",
                                                   "Content-Type:",
                                                   "Expires:",
                                                   "Last-Modified:",
                                                   ":"};

bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isSpace(s[a])) ++a;
    while (b > a && isSpace(s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

std::string toStd(const kernel::ASCIIString& s) { return std::string(s.c_str(), s.length()); }
kernel::ASCIIString toKernel(const std::string& s) { return kernel::ASCIIString(s.size(), s.data()); }

uint32_t keyOf(const char* nameColon) { return toKernel(lowered(nameColon)).hash(); }

// Removes one " attribute=" (or " httponly") from the space that starts it through the next ";"
// (and the "," right after that ";" when it is the first "," after the attribute's start).
bool removeAttribute(std::string& value, const char* attribute, bool commaRule) {
    const size_t start = lowered(value).find(attribute);
    if (start == std::string::npos) return false;
    const size_t semicolon = value.find(';', start);
    if (semicolon == std::string::npos) {
        value.erase(start);
        return true;
    }
    size_t end = semicolon + 1;
    if (commaRule && end < value.size() && value[end] == ',' && value.find(',', start) == end) ++end;
    value.erase(start, end - start);
    return true;
}

std::string stripCookieAttributes(std::string value) {
    while (true) {
        bool removed = removeAttribute(value, " expires=", true);
        removed |= removeAttribute(value, " domain=", true);
        removed |= removeAttribute(value, " path=", true);
        removed |= removeAttribute(value, " httponly", false);
        if (!removed) break;
    }
    return trimmed(value);
}

}  // namespace

const HttpHeaderName kHttpHeaderNames[kHeaderNameCount] = {
#define HEADER_ROW(i)                                                                                                  \
    { kNames[i], kNamesColon[i], keyOf(kNamesColon[i]) }
    HEADER_ROW(0),  HEADER_ROW(1),  HEADER_ROW(2),  HEADER_ROW(3),  HEADER_ROW(4),  HEADER_ROW(5),  HEADER_ROW(6),
    HEADER_ROW(7),  HEADER_ROW(8),  HEADER_ROW(9),  HEADER_ROW(10), HEADER_ROW(11), HEADER_ROW(12), HEADER_ROW(13),
    HEADER_ROW(14), HEADER_ROW(15), HEADER_ROW(16), HEADER_ROW(17), HEADER_ROW(18), HEADER_ROW(19), HEADER_ROW(20),
    HEADER_ROW(21), HEADER_ROW(22), HEADER_ROW(23), HEADER_ROW(24), HEADER_ROW(25), HEADER_ROW(26), HEADER_ROW(27),
    HEADER_ROW(28), HEADER_ROW(29), HEADER_ROW(30), HEADER_ROW(31), HEADER_ROW(32), HEADER_ROW(33), HEADER_ROW(34),
    HEADER_ROW(35), HEADER_ROW(36), HEADER_ROW(37), HEADER_ROW(38), HEADER_ROW(39), HEADER_ROW(40), HEADER_ROW(41),
    HEADER_ROW(42), HEADER_ROW(43), HEADER_ROW(44), HEADER_ROW(45), HEADER_ROW(46), HEADER_ROW(47), HEADER_ROW(48),
    {"", "", 0},
#undef HEADER_ROW
};

HeaderHandle HeaderCollection::create(int32_t kind) { return HeaderHandle(new HeaderCollection(kind)); }

HeaderHandle HeaderCollection::clone() const {
    auto* copy = new HeaderCollection(m_kind);
    m_lines.forEach(
        [copy](const kernel::ASCIIString& key, kernel::ASCIIString& line) { copy->m_lines.put(key, line); });
    return HeaderHandle(copy);
}

void HeaderCollection::setById(int32_t id, const kernel::ASCIIString& value) {
    if (id < 0 || id >= kHeaderNone) return;
    set(kernel::ASCIIString::fromCString(kNames[id]), value);
}

void HeaderCollection::set(const kernel::ASCIIString& name, const kernel::ASCIIString& value) {
    const std::string n = toStd(name);
    std::string v = toStd(value);
    if (v.empty() && n == "Accept-Encoding") v = "identity";
    if (v.empty() && n == "TE") v = "chunked";
    addLine(toKernel(n + ":"), toKernel(trimmed(v)));
}

void HeaderCollection::addLine(const kernel::ASCIIString& nameColon, const kernel::ASCIIString& value) {
    const std::string name = toStd(nameColon);
    std::string v = toStd(value);
    const bool cookie = name == "Set-Cookie:" || name == "Cookie:";
    if (cookie) v = stripCookieAttributes(v);
    const kernel::ASCIIString key = toKernel(lowered(name));
    std::string line;
    if (kernel::ASCIIString* old = m_lines.find(key)) {
        line = toStd(*old);
        const char separator = cookie ? ';' : ',';
        if (line.empty() || line.back() != separator) line += separator;
        line += ' ';
        line += v;
    } else {
        line = name + " " + v;
    }
    m_lines.put(key, toKernel(line));
}

kernel::ASCIIString HeaderCollection::getById(int32_t id) const {
    if (id < 0 || id >= kHeaderNone) return kernel::ASCIIString();
    return get(kernel::ASCIIString::fromCString(kNames[id]));
}

kernel::ASCIIString HeaderCollection::get(const kernel::ASCIIString& name) const {
    const std::string n = toStd(name);
    const kernel::ASCIIString* line = m_lines.find(toKernel(lowered(n + ":")));
    if (line == nullptr) return kernel::ASCIIString();
    // The value follows the name, its colon and one space.
    const int64_t valueAt = static_cast<int64_t>(n.size()) + 2;
    if (line->length() <= valueAt) return kernel::ASCIIString();
    return toKernel(trimmed(std::string(line->c_str() + valueAt, line->length() - valueAt)));
}

kernel::ASCIIString HeaderCollection::serialize() const {
    std::string out;
    m_lines.forEach([&out](const kernel::ASCIIString&, kernel::ASCIIString& line) {
        out += toStd(line);
        out += "\r\n";
    });
    return toKernel(out);
}

void HeaderCollection::parseBlock(const char* text) { parseBlock(text, text != nullptr ? std::strlen(text) : 0); }

void HeaderCollection::parseBlock(const char* text, uint64_t length) {
    if (text == nullptr) return;
    const void* zero = std::memchr(text, 0, length);
    const size_t n = zero != nullptr ? size_t(static_cast<const char*>(zero) - text) : size_t(length);
    auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
    size_t i = 0;
    while (i < n && !lineEnd(text[i])) ++i;
    while (i < n && lineEnd(text[i])) ++i;
    while (i < n) {
        const void* colon = std::memchr(text + i, ':', n - i);
        if (colon == nullptr) return;
        const size_t nameEnd = size_t(static_cast<const char*>(colon) - text) + 1;
        const std::string nameColon(text + i, nameEnd - i);
        i = nameEnd;
        while (i < n && text[i] == ' ') ++i;
        const size_t valueStart = i;
        while (i < n && !lineEnd(text[i])) ++i;
        addLine(toKernel(nameColon), kernel::ASCIIString(i - valueStart, text + valueStart));
        while (i < n && lineEnd(text[i])) ++i;
    }
}

}  // namespace mediasdk
