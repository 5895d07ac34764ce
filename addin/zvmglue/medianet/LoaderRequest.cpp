// A Loader request's method, body and headers, read from what the script class hands over.
#include "zvmglue/medianet/LoaderRequest.h"

#include <strings.h>

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "core/Security/SecurityContext.h"
#include "core/SecurityPolicy/PolicyFileManager.h"

#include "vm/core/Atom.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/core/builtins/ByteArrayObject.h"

namespace {

constexpr uint32_t kPostSlot = 0;
constexpr uint32_t kDataSlot = 1;
constexpr uint32_t kContentTypeSlot = 2;
constexpr uint32_t kFirstHeaderSlot = 3;
constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

String* StringAt(ArrayObject* parts, uint32_t index) {
    const Atom atom = parts->getUintProperty(index);
    return atomKind(atom) == kStringType && !atomIsNull(atom) ? static_cast<String*>(atomPtr(atom)) : nullptr;
}

std::string TextOf(String* text) {
    if (text == nullptr) return {};
    StringUtf8Buffer buffer(text);
    return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
}

// A header value may hold no control character (so no line break) and no DEL.
bool ValueAllowed(const std::string& value) {
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127) return false;
    }
    return true;
}

bool PrintableAscii(const std::string& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c > 126) return false;
    }
    return true;
}

uint32_t HeaderSlotEnd(ArrayObject* parts) {
    const uint32_t length = parts->getLengthProperty();
    return length < kFirstHeaderSlot ? kFirstHeaderSlot : length - (length - kFirstHeaderSlot) % 2;
}

}  // namespace

bool RequestContentTypeRefused(ArrayObject* parts) {
    return parts != nullptr && !PrintableAscii(TextOf(StringAt(parts, kContentTypeSlot)));
}

const RequestHeaderPolicy* HeaderPolicyOf(const SecurityContext* caller) {
    return caller != nullptr ? caller->headerPolicy : nullptr;
}

String* RefusedRequestHeader(ZvmCore* core, ArrayObject* parts, const RequestHeaderPolicy* policy) {
    if (parts == nullptr) return nullptr;
    if (RequestContentTypeRefused(parts)) return core->internConstantString("Content-Type");
    for (uint32_t i = kFirstHeaderSlot; i < HeaderSlotEnd(parts); i += 2) {
        String* name = StringAt(parts, i);
        const std::string n = TextOf(name), v = TextOf(StringAt(parts, i + 1));
        if (n.empty() || v.empty()) continue;  // nothing to send
        if (!ValueAllowed(v) || !MaySendRequestHeader(n, policy)) return name;
    }
    return nullptr;
}

void ReadRequestParts(ArrayObject* parts, LoaderRequestParts* out, const RequestHeaderPolicy* policy) {
    *out = LoaderRequestParts{};
    if (parts == nullptr) return;
    out->post = parts->getUintProperty(kPostSlot) == kTrueAtom;
    const Atom data = parts->getUintProperty(kDataSlot);
    auto* bytes = atomKind(data) == kObjectType && !atomIsNull(data)
                      ? dynamic_cast<ByteArrayObject*>(static_cast<ZvmObject*>(atomPtr(data)))
                      : nullptr;
    bool hasData = false;
    if (bytes != nullptr) {
        ByteArrayData& content = bytes->data();
        out->data.assign(reinterpret_cast<const char*>(content.bytes()), content.length());
        hasData = true;
    } else if (String* text = StringAt(parts, kDataSlot)) {
        out->data = TextOf(text);
        hasData = true;
    }
    out->hasBody = out->post && hasData;
    std::string type = TextOf(StringAt(parts, kContentTypeSlot));
    if (type.empty()) type = kFormContentType;
    // A later header of the same name (any case) replaces the earlier one; a "Content-Type"
    // header replaces the request's content type.
    std::vector<std::pair<std::string, std::string>> headers;
    for (uint32_t i = kFirstHeaderSlot; i < HeaderSlotEnd(parts); i += 2) {
        std::string sent;
        const std::string value = TextOf(StringAt(parts, i + 1));
        if (value.empty() || !MaySendRequestHeader(TextOf(StringAt(parts, i)), policy, &sent)) continue;
        if (strcasecmp(sent.c_str(), "Content-Type") == 0) {
            type = value;
            continue;
        }
        bool replaced = false;
        for (auto& header : headers) {
            if (strcasecmp(header.first.c_str(), sent.c_str()) == 0) header.second = value, replaced = true;
        }
        if (!replaced) headers.emplace_back(std::move(sent), value);
    }
    out->hasHeaders = !headers.empty();
    if (out->post) out->headerLines = "Content-Type: " + type;
    for (const auto& [name, value] : headers) {
        out->headerNames.push_back(name);
        if (!out->headerLines.empty()) out->headerLines += "\r\n";
        out->headerLines += name + ": " + value;
    }
}

std::string WithQuery(const std::string& url, const std::string& data) {
    if (data.empty()) return url;
    const size_t fragment = url.find('#');
    const std::string base = url.substr(0, fragment);
    const std::string rest = fragment == std::string::npos ? std::string() : url.substr(fragment);
    return base + (base.find('?') == std::string::npos ? "?" : "&") + data + rest;
}

namespace {
// The URL check's refusal codes as the errors script sees (index: code; 0 and 1 are allowed).
constexpr int32_t kRefusalErrors[] = {0, 0, 2121, 2122, 2123, 2148, 2028, 2147, 2146, 2156, 2169, 2176, 3345};
constexpr size_t kUnknownRefusal = 5;
}  // namespace

int32_t RequestRefusalError(int32_t verdict) {
    const auto code = static_cast<size_t>(verdict);
    return code < std::size(kRefusalErrors) && kRefusalErrors[code] != 0 ? kRefusalErrors[code]
                                                                         : kRefusalErrors[kUnknownRefusal];
}

void AskTargetPolicyFiles(PolicyFileManager* files, const SecurityContext* caller, const std::string& targetUrl,
                          const LoaderRequestParts& request, std::function<void(bool allowed)> completion) {
    auto check = std::make_unique<SecurityCheckRequest>();
    check->requestorUrl = caller->GetURL() != nullptr ? caller->GetURL() : "";
    check->targetUrl = targetUrl;
    check->localWithNetwork = caller->GetSandboxType() == SecurityContext::kLocalWithNetwork;
    check->domainMatch = caller->UsesExactDomainRules() ? 1 : 2;
    check->needsHeaders = request.hasHeaders;
    check->headerNames = request.headerNames;
    check->completion = std::move(completion);
    files->CheckRequest(std::move(check));
}
