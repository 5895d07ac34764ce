#include "zsc/natives/NativeInputs.h"

#include "zsc/driver/TableText.h"

#include <set>
#include <utility>

namespace {

using namespace tabletext;

constexpr size_t kMethodFields = 7;
constexpr size_t kMinClassFields = 3;
constexpr size_t kMapFields = 4;

bool isCppIdentifier(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!isNameChar(c) || c == '$') return false;
    return true;
}

// A C++ name that may be qualified ("ObjectClass::create").
bool isQualifiedCppName(const std::string& s) {
    size_t at = 0;
    while (true) {
        size_t next = s.find("::", at);
        if (!isCppIdentifier(s.substr(at, next == std::string::npos ? std::string::npos : next - at))) return false;
        if (next == std::string::npos) return true;
        at = next + 2;
    }
}

// A header path below an include folder: no absolute path, no climbing out, no quotes.
bool isHeaderPath(const std::string& s) {
    if (s.empty() || s.front() == '/' || s.find("..") != std::string::npos) return false;
    for (char c : s)
        if (!isNameChar(c) && c != '/' && c != '.' && c != '-') return false;
    return true;
}

bool isMemberKind(const std::string& s) {
    return s == "method" || s == "getter" || s == "setter" || s == "static";
}

// "Result(Type,...)" with script type names, "..." for a rest parameter (last only).
bool isSignature(const std::string& s) {
    size_t open = s.find('(');
    if (open == std::string::npos || open == 0 || s.back() != ')') return false;
    std::string inside = s.substr(open + 1, s.size() - open - 2);
    auto isType = [](const std::string& t) {
        if (t == "*") return true;
        for (char c : t)
            if (!isNameChar(c) && c != '.' && c != '<' && c != '>' && c != ',' && c != '*') return false;
        return !t.empty();
    };
    if (!isType(s.substr(0, open))) return false;
    if (inside.empty()) return true;
    // Vector.<A,B> never occurs in a parameter, so a comma at depth 0 parts parameters.
    int depth = 0;
    std::string param;
    std::vector<std::string> params;
    for (char c : inside) {
        if (c == '<') ++depth;
        if (c == '>' && --depth < 0) return false;
        if (c == ',' && depth == 0) {
            params.push_back(param);
            param.clear();
        } else {
            param += c;
        }
    }
    if (depth != 0) return false;
    params.push_back(param);
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i] == "...") {
            if (i + 1 != params.size()) return false;
        } else if (!isType(params[i])) {
            return false;
        }
    }
    return true;
}

bool parseManifestLine(const std::string& line, uint32_t, NativeRow& row, std::string& why) {
    std::vector<std::string> f = split(line, true);
    if (f[0] == "class") {
        if (f.size() < kMinClassFields) {
            why = "a class row needs a class name and its index";
            return false;
        }
        row.kind = NativeRow::kClass;
        row.cls = f[1];
        if (!isScriptName(row.cls)) {
            why = "bad class name '" + row.cls + "'";
            return false;
        }
        if (!parseIndex(f[2], row.index)) {
            why = "bad class index '" + f[2] + "'";
            return false;
        }
        for (size_t i = kMinClassFields; i < f.size(); ++i) {
            size_t eq = f[i].find('=');
            if (eq == 0 || eq == std::string::npos || !isScriptName(f[i].substr(0, eq))) {
                why = "bad metadata entry '" + f[i] + "' (key=value)";
                return false;
            }
            row.meta.push_back(f[i]);
        }
        return true;
    }
    if (f[0] != "method") {
        why = "unknown row '" + f[0] + "' (class or method)";
        return false;
    }
    if (f.size() != kMethodFields) {
        why = "a method row has 7 fields apart by tabs, this one " + std::to_string(f.size());
        return false;
    }
    row.kind = NativeRow::kMethod;
    row.cls = f[1];
    row.member = f[2];
    row.memberKind = f[3];
    row.signature = f[4];
    row.defaults = f[5];
    if (!isScriptName(row.cls)) why = "bad class name '" + row.cls + "'";
    else if (!isScriptName(row.member)) why = "bad member name '" + row.member + "'";
    else if (!isMemberKind(row.memberKind)) why = "bad member kind '" + row.memberKind + "'";
    else if (!isSignature(row.signature)) why = "bad signature '" + row.signature + "'";
    else if (row.defaults.empty()) why = "empty defaults field ('-' when there are none)";
    else if (!parseIndex(f[6], row.index)) why = "bad method index '" + f[6] + "'";
    return why.empty();
}

bool parseMapLine(const std::string& line, uint32_t lineNo, ImplementedNative& n, std::string& why) {
    std::vector<std::string> f = split(line, false);
    n.line = lineNo;
    if (f.size() == 2 && f[0] == "include") {
        n.memberKind = "include";
        n.function = f[1];
        if (!isHeaderPath(n.function)) why = "bad header path '" + n.function + "'";
        return why.empty();
    }
    if (f.size() != kMapFields) {
        why = "expected '<class> <member> <method|getter|setter|static> <C++ function>', "
              "'<class> - class <C++ creator>' or 'include <header>'";
        return false;
    }
    n.cls = f[0];
    n.member = f[1];
    n.memberKind = f[2];
    n.function = f[3];
    if (!isScriptName(n.cls)) why = "bad class name '" + n.cls + "'";
    else if (n.memberKind == "class") {
        if (n.member != "-") why = "a class line has '-' for its member";
        else if (!isQualifiedCppName(n.function)) why = "'" + n.function + "' is not a C++ name";
    }
    else if (!isScriptName(n.member)) why = "bad member name '" + n.member + "'";
    else if (!isMemberKind(n.memberKind)) why = "bad member kind '" + n.memberKind + "'";
    else if (!isCppIdentifier(n.function)) why = "'" + n.function + "' is not a C++ identifier";
    return why.empty();
}

}  // namespace

bool readNativeManifest(const std::string& text, const std::string& file, std::vector<NativeRow>& out,
                        std::string& error, std::vector<uint32_t>* lines) {
    return eachLine<NativeRow>(text, file, out, error, parseManifestLine, lines);
}

bool readImplementedNatives(const std::string& text, const std::string& file, std::vector<ImplementedNative>& out,
                            std::string& error) {
    if (!eachLine<ImplementedNative>(text, file, out, error, parseMapLine)) return false;
    std::set<std::string> seen;
    for (const ImplementedNative& n : out) {
        if (n.memberKind == "include") continue;
        if (n.memberKind == "class" && !seen.insert(n.cls + " class").second) {
            error = where(file, n.line) + "class " + n.cls + " has two creators";
            return false;
        }
        if (n.memberKind == "class") continue;
        if (!seen.insert(n.cls + " " + n.member + " " + n.memberKind).second) {
            error = where(file, n.line) + n.cls + "." + n.member + " (" + n.memberKind + ") listed twice";
            return false;
        }
    }
    return true;
}
