#include "core/sdoactions/NativeArguments.h"

#include <cmath>
#include <strings.h>
#include <utility>
#include <vector>

#include "core/Security/RequestHeaderPolicy.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/splay/ScriptThread.h"

namespace {

constexpr const char* kDefaultContentType = "application/x-www-form-urlencoded";

// The headers the player and the network stack set themselves.
constexpr const char* kRefusedHeaders[] = {"Accept-Ranges",
                                           "Age",
                                           "Allow",
                                           "Allowed",
                                           "Connection",
                                           "Content-Length",
                                           "Content-Location",
                                           "Content-Range",
                                           "ETag",
                                           "Host",
                                           "Last-Modified",
                                           "Location",
                                           "Max-Forwards",
                                           "Proxy-Authenticate",
                                           "Proxy-Authorization",
                                           "Public",
                                           "Range",
                                           "Retry-After",
                                           "Server",
                                           "TE",
                                           "Trailer",
                                           "Transfer-Encoding",
                                           "Upgrade",
                                           "URI",
                                           "Vary",
                                           "Via",
                                           "Warning",
                                           "WWW-Authenticate",
                                           "Referer",
                                           "GET",
                                           "POST",
                                           "PUT",
                                           "DELETE",
                                           "OPTIONS",
                                           "TRACE",
                                           "x-zorvel-version",
                                           "Accept-Charset",
                                           "Accept-Encoding",
                                           "Date",
                                           "Expect",
                                           "Keep-Alive",
                                           "User-Agent",
                                           "CONNECT",
                                           "Cookie",
                                           "HEAD",
                                           "Request-Range",
                                           "Proxy-Connection",
                                           "Origin",
                                           "If-Modified-Since"};

constexpr const char* kBlendModes[] = {"opaque",  "normal", "layer",      "multiply", "screen",
                                       "lighten", "darken", "difference", "add",      "subtract",
                                       "invert",  "alpha",  "erase",      "overlay",  "hardlight"};
constexpr int32_t kBlendModeCount = 15;

bool ValueAllowed(const std::string& value) {
    for (unsigned char c : value)
        if (c < 32 || c == 127) return false;
    return true;
}

bool Printable(const std::string& text) {
    for (unsigned char c : text)
        if (c < 32 || c > 126) return false;
    return true;
}

}  // namespace

bool IsAllowedRequestHeader(const std::string& name, const RequestHeaderPolicy* policy, std::string* sentName) {
    std::string copy = name;
    for (char& ch : copy) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 33 || c == ':' || c >= 127) return false;
        if (ch == '_') ch = '-';
    }
    if (copy.empty()) return false;
    if (policy != nullptr) {
        if (policy->BlocksHeader(copy)) return false;
        if (sentName != nullptr) *sentName = std::move(copy);
        return true;
    }
    if (strncasecmp(copy.c_str(), "Sec-", 4) == 0) return false;
    for (const char* refused : kRefusedHeaders)
        if (strcasecmp(copy.c_str(), refused) == 0) return false;
    if (sentName != nullptr) *sentName = std::move(copy);
    return true;
}

std::optional<std::string> BuildRequestHeaders(ActionInterpreter* in, const std::string& contentType,
                                               ScriptObject* headerList, std::string* refused,
                                               const RequestHeaderPolicy* policy) {
    std::vector<std::pair<std::string, std::string>> entries;  // later pairs first
    if (headerList != nullptr) {
        const ScriptAtom list = ScriptAtom::FromObjectPtr(headerList);
        const double length = in->ToNumber(in->GetMember(list, "length"));
        const int64_t count = std::isfinite(length) && length > 0 ? static_cast<int64_t>(length) : 0;
        for (int64_t i = 0; i + 1 < count; i += 2) {
            const ScriptAtom name = in->GetMember(list, std::to_string(i).c_str());
            const ScriptAtom value = in->GetMember(list, std::to_string(i + 1).c_str());
            if (!name.IsString() || !value.IsString()) continue;
            const std::string n = in->ToString(name), v = in->ToString(value);
            if (n.empty() || v.empty()) continue;
            std::string sent;
            if (!ValueAllowed(v) || !IsAllowedRequestHeader(n, policy, &sent)) {
                if (refused != nullptr) {
                    *refused = n;
                    return std::nullopt;
                }
                continue;
            }
            bool replaced = false;
            for (auto& e : entries)
                if (strcasecmp(e.first.c_str(), sent.c_str()) == 0) e.second = v, replaced = true;
            if (!replaced) entries.insert(entries.begin(), {sent, v});
        }
    }
    std::string type = kDefaultContentType;
    if (!contentType.empty()) {
        if (Printable(contentType)) {
            type = contentType;
        } else if (refused != nullptr) {
            *refused = "Content-Type";
            return std::nullopt;
        }
    }
    std::string headers;
    for (const auto& [name, value] : entries) {
        if (strcasecmp(name.c_str(), "Content-Type") == 0)
            type = value;
        else
            headers += "\r\n" + name + ": " + value;
    }
    return type + headers;
}

SObject* ResolveClipArg(ActionInterpreter* in, ScriptThread* timeline, ScriptAtom argument) {
    ScriptThread* clip = nullptr;
    if (argument.IsString())
        clip = in->FindTarget(timeline, in->ToString(argument));
    else if (argument.IsClip())
        clip = in->ResolveClip(argument);
    return clip != nullptr ? clip->RootObject() : nullptr;
}

void ResolveClipPathArg(ActionInterpreter* in, ScriptThread* timeline, ScriptAtom* slot) {
    if (!slot->IsString()) return;
    ScriptThread* clip = in->FindTarget(timeline, in->ToString(*slot));
    *slot = clip != nullptr ? in->ClipAtom(clip) : ScriptAtom::Null();
}

const char* LegacyBlendModeName(int32_t index) {
    return index >= 0 && index < kBlendModeCount ? kBlendModes[index] : nullptr;
}

bool ParseLegacyBlendMode(ActionInterpreter* in, ScriptAtom argument, int32_t* out) {
    if (argument.IsNull() || argument.IsUndefined()) {
        *out = 1;
        return true;
    }
    if (argument.IsNumber()) {
        const int32_t low = static_cast<int32_t>(AtomToUInt32(in, argument) & 0xFF);
        if (low < 1 || low > kBlendModeCount) return false;
        *out = low;
        return true;
    }
    if (!argument.IsString()) return false;
    const std::string name = in->ToString(argument);
    for (int32_t i = 0; i < kBlendModeCount; ++i)
        if (name == kBlendModes[i]) return *out = i, true;
    return false;
}

void TrimTrailingWhitespace(std::string* text) {
    const size_t end = text->find_last_not_of(" \t\r\n");
    text->erase(end == std::string::npos ? 0 : end + 1);
}
