#include "zsc/driver/TableText.h"

namespace tabletext {

std::string where(const std::string& file, uint32_t line) { return file + ":" + std::to_string(line) + ": error: "; }

std::vector<std::string> split(const std::string& line, bool tabsOnly) {
    std::vector<std::string> fields;
    std::string field;
    bool inField = false;
    for (char c : line) {
        bool sep = tabsOnly ? c == '\t' : (c == ' ' || c == '\t');
        if (sep) {
            if (tabsOnly || inField) fields.push_back(field);
            field.clear();
            inField = false;
        } else {
            field += c;
            inField = true;
        }
    }
    if (tabsOnly || inField) fields.push_back(field);
    return fields;
}

// Decimal digits only, at most 2^31 - 1 (class and method indexes are signed 32-bit in the tables).
bool parseIndex(const std::string& s, uint32_t& out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0x7fffffffu) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// A script name as the compiler writes it: identifier characters and dots (package paths).
bool isScriptName(const std::string& s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    for (char c : s)
        if (!isNameChar(c) && c != '.') return false;
    return true;
}

}  // namespace tabletext
