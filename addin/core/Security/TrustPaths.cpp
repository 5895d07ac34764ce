#include "core/Security/TrustPaths.h"

#include "core/CaseTables.h"
#include "core/CoreFileSystem.h"
#include "core/StringRoutines.h"

namespace {

constexpr char kFileScheme[] = "file://";
constexpr char kPromptKey[] = "LocalSecurityPrompt";
constexpr char kAuthorValue[] = "Author";

bool IsLineBreak(char c) { return c == 0 || c == '\r' || c == '\n' || c == '#'; }

}  // namespace

bool NormalizeTrustPath(CoreFileSystem& fs, const std::string& text, std::string* normalized) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    const char* after = SkipPrefixNoCase(text.c_str() + start, kFileScheme);
    if (after != nullptr) {
        const char* slash = StrChr(after, '/');
        if (slash == nullptr) return false;
        std::string decoded;
        for (const char* p = slash; *p != 0; ++p) {
            unsigned char byte = 0;
            if (*p == '%' && p[1] != 0 && DecodeHexPair(p + 1, &byte) == 2) {
                if (byte == 0) return false;
                decoded += static_cast<char>(byte);
                p += 2;
            } else {
                decoded += *p;
            }
        }
        *normalized = decoded;
        return true;
    }
    return fs.ResolvePath(text.substr(start), normalized);
}

bool TrustEntryMatches(const std::string& entry, const std::string& path) {
    if (path == entry) return true;
    return entry.size() < path.size() && path.compare(0, entry.size(), entry) == 0 && path[entry.size()] == '/';
}

bool AuthorFileWantsAuthorPrompt(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        // A line begins at its first character that is not NUL, CR, LF or '#'.
        while (at < bytes.size() && (bytes[at] == 0 || bytes[at] == '\r' || bytes[at] == '\n')) ++at;
        if (at >= bytes.size()) break;
        if (bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n' && bytes[at] != 0) ++at;
            continue;
        }
        size_t end = at;
        while (end < bytes.size() && !IsLineBreak(bytes[end])) ++end;
        const std::string line = bytes.substr(at, end - at);
        const char* rest = SkipPrefixNoCase(line.c_str(), kPromptKey);
        if (rest != nullptr) {
            while (*rest == ' ') ++rest;
            if (*rest == '=') {
                ++rest;
                while (*rest == ' ') ++rest;
                if (SkipPrefixNoCase(rest, kAuthorValue) != nullptr) return true;
            }
        }
        at = end;
        if (at < bytes.size() && bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n' && bytes[at] != 0) ++at;
        }
    }
    return false;
}
