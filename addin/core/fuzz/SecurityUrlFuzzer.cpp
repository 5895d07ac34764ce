// URLs of loaded content as the security contexts read them: each line of the input is a URL
// looked up in one table (with a version and a network type taken from the line's first byte),
// classified, matched against the others' domains and checked for access. The invariants: the
// same text finds the same context, a remote sandbox is never chosen for a file URL, and the
// checks answer without reading past the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/Security/SecurityDomain.h"
#include "core/Security/SecurityUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kMaxLines = 32;
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size && lines.size() <= kMaxLines; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n')
            lines.emplace_back();
        else if (c != 0)
            lines.back() += c;
    }
    SecurityContextTable table;
    table.host().isTrustedPath = [](const std::string& path) { return path.rfind("/trusted/", 0) == 0; };
    std::vector<SecurityContext*> contexts;
    for (const std::string& line : lines) {
        const uint8_t first = line.empty() ? 0 : static_cast<uint8_t>(line[0]);
        const int32_t version = 1 + first % 12;
        const int32_t network =
            first & 0x10 ? SecurityContextTable::kNetworkUse : SecurityContextTable::kNetworkDefault;
        const bool vm = (first & 0x20) != 0;
        IsSecureUrlForDomains(line.c_str());
        UrlDomainText(line.c_str(), true);
        UrlDomainText(line.c_str(), false);
        FileUrlPath(line.c_str());
        table.GetDomainForPolicyFile(line);
        SecurityContext* context = first & 0x40 ? table.FindOrCreateContext(line, 0)
                                                : table.CreateContext(line, version, vm, network, nullptr);
        if (context == nullptr) continue;
        if (context->GetSandboxType() == SecurityContext::kRemote && IsFileUrlText(line.c_str()) &&
            !context->IsSystemDomain())
            std::abort();
        if (context->GetSandboxTypeName() == nullptr) std::abort();
        if (table.GetContextForUrl(line) != context && table.GetContextForUrl(line) != nullptr &&
            !context->IsSystemDomain() && context->GetUrl() == line)
            std::abort();
        for (SecurityContext* other : contexts) {
            SecurityContext::CanAccess(context, other);
            SecurityContext::CheckContentAccess(other, context);
            other->exactDomain->Matches(line.c_str(), true);
            if (other->superDomain != nullptr) other->superDomain->Matches(line.c_str(), false);
        }
        if (first & 0x80) context->grants.push_back(DomainGrant::Named(line, (first & 1) != 0));
        if (context->isZorvelScript3 && !context->isProvisional) {
            table.CreateDynamicContext(context, false, true, nullptr);
            table.CreateImportContext(context, line, false, nullptr);
        }
        contexts.push_back(context);
    }
    return 0;
}
