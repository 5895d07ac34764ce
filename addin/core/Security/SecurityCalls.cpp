#include "core/Security/SecurityCalls.h"

#include <cstdint>

#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "core/Security/SecurityUrl.h"
#include "core/URLRequest.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kOwnGrantsVersion = 8;
constexpr int32_t kOldGrantsVersion = 6;

// The length of the whole UTF-8 sequence that starts at text[at], or 0.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    return length;
}

bool IsDomainByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::string SecurityDomainText(const std::string& text) {
    if (UrlTextHasScheme(text)) return text;
    const size_t end = text.find_first_of("/?#");
    const std::string host = text.substr(0, end);
    std::string canonical;
    if (CanonicalIpLiteral(host, true, &canonical))
        return "http://" + canonical + (end == std::string::npos ? "" : text.substr(end));
    return "http://" + text;
}

bool SecurityAllowDomain(SecurityContext* acting, const std::vector<const std::string*>& texts, bool insecure) {
    if (acting == nullptr || acting->exactDomain == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    // Old movies' grants also admit insecure accessors.
    const bool insecureOk = insecure || (!acting->exactDomain->isSystem && acting->movieVersion <= kOldGrantsVersion);
    bool any = false;
    for (const std::string* text : texts) {
        if (text == nullptr) continue;
        any = true;
        // A NUL would end the domain early and grant another one: such a text names no domain.
        if (text->find('\0') != std::string::npos) continue;
        if (*text == "*") {
            acting->AddWildcardGrant(insecureOk);
            continue;
        }
        const std::string url = SecurityDomainText(*text);
        if (acting->movieVersion >= kOwnGrantsVersion) {
            acting->grants.push_back(DomainGrant::Named(url, insecureOk));
            continue;
        }
        acting->exactDomain->grants.push_back(DomainGrant::Named(url, insecureOk));
        if (acting->superDomain != nullptr) acting->superDomain->grants.push_back(DomainGrant::Named(url, insecureOk));
    }
    return any;
}

std::string SecurityEscapeDomain(const std::string& text) {
    const char* start = SkipURLSpace(text.c_str());
    size_t at = static_cast<size_t>(start - text.c_str());
    if (StartsWithIgnoringAsciiCase(start, "http:"))
        at += 5;
    else if (StartsWithIgnoringAsciiCase(start, "https:"))
        at += 6;
    else
        at = 0;
    std::string out = text.substr(0, at);
    const std::string rest = text.substr(at);
    std::string canonical;
    if (rest.find(':') != std::string::npos && CanonicalIpLiteral(rest, false, &canonical)) return out + canonical;
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < rest.size();) {
        if (IsDomainByte(rest[i])) {
            out += rest[i++];
            continue;
        }
        if (const size_t length = Utf8SequenceLength(rest, i); length > 0) {
            out += rest.substr(i, length);
            i += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(rest[i++]);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

const char* SecuritySandboxTypeName(const SecurityContext* current) {
    if (current == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    return current->GetSandboxTypeName();
}
