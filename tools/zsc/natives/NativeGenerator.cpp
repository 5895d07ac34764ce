#include "zsc/natives/NativeGenerator.h"

#include "zsc/abc/AbcBuilder.h"
#include "zsc/abc/AbcConstants.h"
#include "zsc/asm/Disassembler.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace {

std::string where(const std::string& file, uint32_t line) {
    return file + (line ? ":" + std::to_string(line) : "") + ": error: ";
}

// A pool entry, or null when the index is outside the pool (the file may lie).
template <typename T>
const T* poolAt(const std::vector<T>& pool, uint32_t index) {
    return index >= 1 && index <= pool.size() ? &pool[index - 1] : nullptr;
}

struct ClassName {
    std::string local;
    std::string qualified;  // "pkg.Name", or the local name in the unnamed package
};

ClassName classNameOf(const AbcBuilder& abc, uint32_t instanceIndex) {
    ClassName out;
    const AbcMultiname* mn = poolAt(abc.multinames(), abc.instanceAt(instanceIndex).name);
    if (!mn || (mn->kind != kMnQName && mn->kind != kMnQNameA)) return out;
    if (const std::string* s = poolAt(abc.strings(), mn->name)) out.local = *s;
    out.qualified = out.local;
    if (const auto* ns = poolAt(abc.namespaces(), mn->ns))
        if (const std::string* uri = poolAt(abc.strings(), ns->second); uri && !uri->empty())
            out.qualified = *uri + "." + out.local;
    return out;
}

std::string identifierOf(const std::string& name) {
    std::string out;
    for (char c : name) out += (c == '.' || c == '$') ? '_' : c;
    return out;
}

// A C++ string literal of any bytes: octal escapes are three digits at most, so no following
// character can join one.
std::string cppString(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' would start a trigraph in old modes
            out += char(c);
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// kAtom is `*`, kObjectAtom `Object` (an atom too, but never undefined), kObject any class.
enum class CType { kInt, kUint, kNumber, kBoolean, kString, kAtom, kObjectAtom, kObject, kVoid };

CType ctypeOf(const std::string& scriptType) {
    if (scriptType == "int") return CType::kInt;
    if (scriptType == "uint") return CType::kUint;
    if (scriptType == "Number") return CType::kNumber;
    if (scriptType == "Boolean") return CType::kBoolean;
    if (scriptType == "String") return CType::kString;
    if (scriptType == "*") return CType::kAtom;
    if (scriptType == "Object") return CType::kObjectAtom;
    if (scriptType == "void") return CType::kVoid;
    return CType::kObject;
}

const char* cppTypeName(CType t) {
    switch (t) {
    case CType::kInt: return "int32_t";
    case CType::kUint: return "uint32_t";
    case CType::kNumber: return "double";
    case CType::kBoolean: return "bool";
    case CType::kString: return "String*";
    case CType::kAtom:
    case CType::kObjectAtom: return "ThunkAtom";
    case CType::kObject: return "ScriptObject*";
    case CType::kVoid: return "void";
    }
    return "void";
}

const char* toConversion(CType t) {
    switch (t) {
    case CType::kInt: return "thunkToInt";
    case CType::kUint: return "thunkToUint";
    case CType::kNumber: return "thunkToNumber";
    case CType::kBoolean: return "thunkToBoolean";
    case CType::kString: return "thunkToString";
    case CType::kObject: return "thunkToObject";
    case CType::kObjectAtom: return "thunkToObjectAtom";
    default: return "";
    }
}

const char* fromConversion(CType t) {
    switch (t) {
    case CType::kInt: return "thunkFromInt";
    case CType::kUint: return "thunkFromUint";
    case CType::kNumber: return "thunkFromNumber";
    case CType::kBoolean: return "thunkFromBoolean";
    case CType::kString: return "thunkFromString";
    case CType::kObject: return "thunkFromObject";
    default: return "";
    }
}

struct Signature {
    std::string result;
    std::vector<std::string> params;  // without the rest parameter
    bool rest = false;
};

// The reader has checked the form already.
Signature parseSignature(const std::string& s) {
    Signature sig;
    size_t open = s.find('(');
    sig.result = s.substr(0, open);
    std::string inside = s.substr(open + 1, s.size() - open - 2);
    int depth = 0;
    std::string param;
    auto flush = [&] {
        if (param == "...") sig.rest = true;
        else sig.params.push_back(param);
        param.clear();
    };
    if (inside.empty()) return sig;
    for (char c : inside) {
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (c == ',' && depth == 0) flush();
        else param += c;
    }
    flush();
    return sig;
}

// A declared default as the script value the VM would coerce.
struct Constant {
    enum Kind { kUndefined, kNull, kBool, kNumber, kString } kind = kUndefined;
    bool boolean = false;
    double number = 0;
    bool isInt = false;  // came from the int or uint pool: printed as an integer atom
    std::string text;
};

Constant numberConstant(double number, bool isInt) {
    Constant c;
    c.kind = Constant::kNumber;
    c.number = number;
    c.isInt = isInt;
    return c;
}

std::optional<Constant> constantOf(const AbcBuilder& abc, const AbcValue& v) {
    Constant c;
    switch (v.kind) {
    case kValueUndefined: return c;
    case kValueNull: c.kind = Constant::kNull; return c;
    case kValueTrue:
    case kValueFalse:
        c.kind = Constant::kBool;
        c.boolean = v.kind == kValueTrue;
        return c;
    case kValueInt:
        if (const int32_t* i = poolAt(abc.ints(), v.index)) return numberConstant(*i, true);
        return std::nullopt;
    case kValueUInt:
        if (const uint32_t* u = poolAt(abc.uints(), v.index)) return numberConstant(*u, true);
        return std::nullopt;
    case kValueDouble:
        if (const uint64_t* bits = poolAt(abc.doubleBits(), v.index))
            return numberConstant(std::bit_cast<double>(*bits), false);
        return std::nullopt;
    case kValueUtf8:
        if (const std::string* s = poolAt(abc.strings(), v.index)) {
            c.kind = Constant::kString;
            c.text = *s;
            return c;
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

// ECMAScript ToNumber of the constants that have one without parsing text.
std::optional<double> numberOf(const Constant& c) {
    switch (c.kind) {
    case Constant::kUndefined: return std::nan("");
    case Constant::kNull: return 0.0;
    case Constant::kBool: return c.boolean ? 1.0 : 0.0;
    case Constant::kNumber: return c.number;
    case Constant::kString: return std::nullopt;
    }
    return std::nullopt;
}

uint32_t toUint32(double d) {
    if (!std::isfinite(d)) return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

std::string doubleText(double d) {
    if (std::isnan(d)) return "std::numeric_limits<double>::quiet_NaN()";
    if (std::isinf(d)) return d > 0 ? "std::numeric_limits<double>::infinity()" : "-std::numeric_limits<double>::infinity()";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", d);  // exact
    return buf;
}

std::string stringConstant(const std::string& text) {
    return "thunkConstantString(core, " + cppString(text) + ", " + std::to_string(text.size()) + "u)";
}

// The C++ expression of a default for a parameter of type `t`, or "" when the constant has no
// value of that type the generator can write.
std::string defaultExpression(CType t, const Constant& c) {
    std::optional<double> n = numberOf(c);
    switch (t) {
    case CType::kInt:
        return n ? "int32_t(" + std::to_string(int32_t(toUint32(*n))) + ")" : "";
    case CType::kUint: return n ? std::to_string(toUint32(*n)) + "u" : "";
    case CType::kNumber: return n ? doubleText(*n) : "";
    case CType::kBoolean: {
        bool b = c.kind == Constant::kString ? !c.text.empty() : (n && *n != 0 && !std::isnan(*n));
        return b ? "true" : "false";
    }
    case CType::kString:
        if (c.kind == Constant::kString) return stringConstant(c.text);
        return c.kind == Constant::kNull || c.kind == Constant::kUndefined ? "nullptr" : "";
    case CType::kObject:
        return c.kind == Constant::kNull || c.kind == Constant::kUndefined ? "nullptr" : "";
    case CType::kAtom:
    case CType::kObjectAtom:
        switch (c.kind) {
        case Constant::kUndefined: return t == CType::kAtom ? "thunkUndefined(core)" : "thunkNull(core)";
        case Constant::kNull: return "thunkNull(core)";
        case Constant::kBool: return c.boolean ? "thunkFromBoolean(core, true)" : "thunkFromBoolean(core, false)";
        case Constant::kNumber:
            if (c.isInt && c.number >= -2147483648.0 && c.number <= 2147483647.0)
                return "thunkFromInt(core, int32_t(" + std::to_string(int32_t(c.number)) + "))";
            return "thunkFromNumber(core, " + doubleText(c.number) + ")";
        case Constant::kString: return "thunkFromString(core, " + stringConstant(c.text) + ")";
        }
        return "";
    case CType::kVoid: return "";
    }
    return "";
}

std::string rowKey(const std::string& cls, const std::string& member, const std::string& kind) {
    return cls + " " + member + " " + kind;
}

bool isRestricted(const std::string& construct) {
    return construct == "restricted" || construct == "abstract-restricted" || construct == "restricted-check";
}

// Kinds whose class script may never construct: the class row's creator refuses it.
bool refusesConstruction(const std::string& construct) { return construct == "none" || construct == "native"; }

bool isAbstract(const std::string& construct) {
    return construct == "abstract" || construct == "abstract-restricted";
}

const std::set<std::string>& constructKinds() {
    static const std::set<std::string> kinds = {"none",     "native",   "abstract", "restricted", "abstract-restricted",
                                                "check",    "restricted-check",     "override",   "instance"};
    return kinds;
}

struct NativeMethod {
    const NativeRow* row = nullptr;
    uint32_t line = 0;
    Signature sig;
    std::vector<std::string> defaults;  // C++ expressions of the last parameters' defaults
    const ImplementedNative* impl = nullptr;
};

class Generator {
public:
    Generator(const NativeGeneratorInput& in, NativeGeneratorOutput& out, std::string& error)
        : m_in(in), m_out(out), m_error(error) {}

    bool run() {
        if (!read() || !checkPins() || !collectClasses() || !collectMethods() || !matchImplemented()) return false;
        writeHeader();
        writeSource();
        return true;
    }

private:
    bool fail(const std::string& file, uint32_t line, const std::string& message) {
        m_error = where(file, line) + message;
        return false;
    }

    bool read() {
        std::string why = readAbc(m_in.abc.data(), m_in.abc.size(), m_abc);
        if (!why.empty()) return fail(m_in.abcFile, 0, "not a readable ABC file: " + why);
        if (m_abc.classCount() > 0x7fffffffu || m_abc.methodCount() > 0x7fffffffu)
            return fail(m_in.abcFile, 0, "too many classes or methods");
        for (uint32_t i = 0; i < m_abc.classCount(); ++i) m_names.push_back(classNameOf(m_abc, i));
        return true;
    }

    bool checkPins() {
        for (const ClassPin& pin : m_in.pins) {
            bool qualified = pin.name.find('.') != std::string::npos;
            std::optional<uint32_t> at;
            for (uint32_t i = 0; i < m_names.size() && !at; ++i)
                if ((qualified ? m_names[i].qualified : m_names[i].local) == pin.name) at = i;
            if (!at)
                return fail(m_in.pinsFile, pin.line,
                            "class '" + pin.name + "' is pinned at " + std::to_string(pin.index) +
                                " but the library has no such class");
            if (*at != pin.index)
                return fail(m_in.pinsFile, pin.line,
                            "class '" + pin.name + "' is pinned at " + std::to_string(pin.index) +
                                " but the library defines it at " + std::to_string(*at));
        }
        return true;
    }

    uint32_t lineOf(size_t row) const { return row < m_in.manifestLines.size() ? m_in.manifestLines[row] : 0; }

    bool collectClasses() {
        std::set<std::string> locals, twice;
        for (const ClassName& n : m_names)
            if (!locals.insert(n.local).second) twice.insert(n.local);
        for (size_t i = 0; i < m_names.size(); ++i) {
            const ClassName& n = m_names[i];
            // A name the compiler would not write (none, or not unique) is named by its index.
            std::string id = identifierOf(twice.count(n.local) ? n.qualified : n.local);
            bool plain = !id.empty();
            for (char c : id) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
            m_constants.push_back("k" + (plain ? id : "Class" + std::to_string(i)) + "ClassId");
        }
        std::set<std::string> constants(m_constants.begin(), m_constants.end());
        if (constants.size() != m_constants.size())
            return fail(m_in.abcFile, 0, "two classes of the library have the same name");
        std::set<uint32_t> seen;
        for (size_t r = 0; r < m_in.manifest.size(); ++r) {
            const NativeRow& row = m_in.manifest[r];
            if (row.kind != NativeRow::kClass) continue;
            if (row.index >= m_names.size() || m_names[row.index].local != row.cls)
                return fail(m_in.manifestFile, lineOf(r),
                            "class '" + row.cls + "' at index " + std::to_string(row.index) +
                                " is not that class of the library");
            if (!seen.insert(row.index).second)
                return fail(m_in.manifestFile, lineOf(r), "class '" + row.cls + "' has two class rows");
            for (const std::string& m : row.meta) {
                if (m.rfind("construct=", 0) != 0) continue;
                std::string value = m.substr(sizeof "construct=" - 1);
                if (!constructKinds().count(value))
                    return fail(m_in.manifestFile, lineOf(r), "unknown construct kind '" + value + "'");
            }
            m_classRows[row.index] = &row;
        }
        return true;
    }

    bool collectMethods() {
        for (size_t r = 0; r < m_in.manifest.size(); ++r) {
            const NativeRow& row = m_in.manifest[r];
            if (row.kind != NativeRow::kMethod) continue;
            uint32_t line = lineOf(r);
            if (row.index >= m_abc.methodCount())
                return fail(m_in.manifestFile, line,
                            "method index " + std::to_string(row.index) + " is outside the library's " +
                                std::to_string(m_abc.methodCount()) + " methods");
            const AbcMethod& method = m_abc.methodAt(row.index);
            if (!(method.flags & kMethodNative))
                return fail(m_in.manifestFile, line,
                            row.cls + "." + row.member + ": method " + std::to_string(row.index) + " is not native");
            if (m_methods.count(row.index))
                return fail(m_in.manifestFile, line, "method " + std::to_string(row.index) + " has two rows");
            NativeMethod nm;
            nm.row = &row;
            nm.line = line;
            nm.sig = parseSignature(row.signature);
            if (nm.sig.params.size() != method.params.size() || nm.sig.rest != bool(method.flags & kMethodNeedRest))
                return fail(m_in.manifestFile, line,
                            row.cls + "." + row.member + ": the signature does not match method " +
                                std::to_string(row.index) + "'s parameters");
            if ((row.defaults == "-") != method.optional.empty() || method.optional.size() > method.params.size())
                return fail(m_in.manifestFile, line,
                            row.cls + "." + row.member + ": the defaults do not match method " +
                                std::to_string(row.index) + "'s optional values");
            size_t first = method.params.size() - method.optional.size();
            for (size_t i = 0; i < method.optional.size(); ++i) {
                CType t = ctypeOf(nm.sig.params[first + i]);
                std::optional<Constant> c = constantOf(m_abc, method.optional[i]);
                std::string e = c ? defaultExpression(t, *c) : "";
                if (e.empty())
                    return fail(m_in.manifestFile, line,
                                row.cls + "." + row.member + ": no " + nm.sig.params[first + i] +
                                    " value for the default of parameter " + std::to_string(first + i + 1));
                nm.defaults.push_back(e);
            }
            m_methods.emplace(row.index, std::move(nm));
        }
        for (uint32_t i = 0; i < m_abc.methodCount(); ++i)
            if ((m_abc.methodAt(i).flags & kMethodNative) && !m_methods.count(i))
                return fail(m_in.manifestFile, 0, "native method " + std::to_string(i) + " of the library has no row");
        return true;
    }

    bool matchImplemented() {
        // The manifest writes a static accessor's kind as "static": a static getter and setter
        // share a key, and a map line cannot tell which it means.
        std::map<std::string, NativeMethod*> byKey;
        std::set<std::string> shared;
        for (auto& [index, nm] : m_methods) {
            std::string key = rowKey(nm.row->cls, nm.row->member, nm.row->memberKind);
            if (!byKey.emplace(key, &nm).second) shared.insert(key);
        }
        std::set<std::string> functions;
        for (const ImplementedNative& impl : m_in.implemented) {
            if (impl.memberKind == "include") {
                m_includes.push_back(impl.function);
                continue;
            }
            if (impl.memberKind == "class") {
                if (!matchClass(impl)) return false;
                continue;
            }
            auto it = byKey.find(rowKey(impl.cls, impl.member, impl.memberKind));
            if (it == byKey.end())
                return fail(m_in.implementedFile, impl.line,
                            impl.cls + "." + impl.member + " (" + impl.memberKind + ") is not a native of the library");
            if (shared.count(it->first))
                return fail(m_in.implementedFile, impl.line,
                            impl.cls + "." + impl.member + " (" + impl.memberKind +
                                ") names two natives of the library (a static getter and setter)");
            if (!functions.insert(impl.function).second)
                return fail(m_in.implementedFile, impl.line, "function '" + impl.function + "' implements two natives");
            it->second->impl = &impl;
        }
        return true;
    }

    static std::string metaValue(const NativeRow& row, const std::string& key) {
        for (const std::string& m : row.meta)
            if (m.rfind(key + "=", 0) == 0) return m.substr(key.size() + 1);
        return "";
    }

    // A native class that built code implements: it needs a class row naming its C++ class type,
    // whose size the loader gives the class object.
    bool matchClass(const ImplementedNative& impl) {
        std::optional<uint32_t> at;
        for (uint32_t i = 0; i < m_names.size() && !at; ++i)
            if (m_names[i].local == impl.cls || m_names[i].qualified == impl.cls) at = i;
        if (!at) return fail(m_in.implementedFile, impl.line, "class '" + impl.cls + "' is not a class of the library");
        if (m_abc.instanceAt(*at).flags & kInstanceInterface)
            return fail(m_in.implementedFile, impl.line, "'" + impl.cls + "' is an interface");
        auto row = m_classRows.find(*at);
        if (row == m_classRows.end() || metaValue(*row->second, "cls").empty())
            return fail(m_in.implementedFile, impl.line,
                        "class '" + impl.cls + "' has a creator but no cls in its native metadata");
        for (const char* key : {"cls", "instance"}) {
            std::string type = metaValue(*row->second, key);
            if (!type.empty() && !isCppName(type))
                return fail(m_in.implementedFile, impl.line,
                            "class '" + impl.cls + "': " + key + " '" + type + "' is not a C++ name");
        }
        m_creators[*at] = &impl;
        return true;
    }

    static bool isCppName(const std::string& s) {
        if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
        for (char c : s)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ':') return false;
        return true;
    }

    std::string constructOf(uint32_t classIndex) const {
        auto row = m_classRows.find(classIndex);
        return row == m_classRows.end() ? std::string() : metaValue(*row->second, "construct");
    }

    static std::string sizeOf(const std::string& type) { return "static_cast<uint16_t>(sizeof(" + type + "))"; }

    std::string declaration(const NativeMethod& nm) const {
        std::string d = std::string(cppTypeName(ctypeOf(nm.sig.result))) + " " + nm.impl->function +
                        "(ZvmCore* core, ScriptObject* self";
        for (const std::string& p : nm.sig.params) d += std::string(", ") + cppTypeName(ctypeOf(p));
        if (nm.sig.rest) d += ", uint32_t restCount, const ThunkAtom* rest";
        return d + ")";
    }

    void writeHeader() {
        std::string& h = m_out.header;
        h = "// Generated by zvmnatgen; not to be edited.\n#pragma once\n\n"
            "#include \"vm/core/NativeLibrary.h\"\n#include \"vm/core/ThunkAbi.h\"\n\n#include <cstdint>\n\n";
        if (!m_in.abcSymbol.empty())
            h += "extern const unsigned char " + m_in.abcSymbol + "[];\nextern const unsigned long " + m_in.abcSymbol +
                 "Size;\n\n";
        h += "namespace " + m_in.name + " {\n\n";
        h += "constexpr uint32_t kMethodCount = " + std::to_string(m_abc.methodCount()) + ";\n";
        h += "constexpr uint32_t kClassCount = " + std::to_string(m_abc.classCount()) + ";\n";
        uint32_t stubs = 0;
        for (const auto& [index, nm] : m_methods) stubs += nm.impl ? 0 : 1;
        m_out.nativeCount = uint32_t(m_methods.size());
        m_out.stubCount = stubs;
        h += "constexpr uint32_t kNativeCount = " + std::to_string(m_methods.size()) + ";\n";
        h += "// Natives no built code implements: their thunks raise an internal error.\n";
        h += "constexpr uint32_t kStubCount = " + std::to_string(stubs) + ";\n\n";
        h += "// Class ids: a class's index in the library.\n";
        for (size_t i = 0; i < m_constants.size(); ++i)
            h += "constexpr int32_t " + m_constants[i] + " = " + std::to_string(i) + ";\n";
        if (!m_in.pins.empty()) {
            h += "\n// Ids that native code relies on.\n";
            for (const ClassPin& pin : m_in.pins) {
                uint32_t i = pin.index;  // checked to be the class's index
                h += "static_assert(" + m_constants[i] + " == " + std::to_string(pin.index) + ", " +
                     cppString("class " + pin.name + " is pinned at " + std::to_string(pin.index)) + ");\n";
            }
        }
        h += "\n// The natives built code implements.\n";
        for (const auto& [index, nm] : m_methods)
            if (nm.impl) h += declaration(nm) + ";\n";
        h += "\nextern const NativeMethodEntry kMethodEntries[];\n";
        h += "extern const NativeLibrary kLibrary;\n\n}  // namespace " + m_in.name + "\n";
    }

    std::string thunkBody(uint32_t index, const NativeMethod& nm) const {
        std::string qualified = nm.row->cls + "." + nm.row->member;
        std::string s = "// " + qualified + " (" + nm.row->memberKind + ") " + nm.row->signature + "\n";
        if (!nm.impl) {
            s += "ThunkAtom thunk" + std::to_string(index) + "(ZvmCore* core, uint32_t, const ThunkAtom*) {\n";
            s += "    thunkNativeMissing(core, " + cppString(qualified) + ");\n}\n\n";
            return s;
        }
        s += "ThunkAtom thunk" + std::to_string(index) +
             "(ZvmCore* core, [[maybe_unused]] uint32_t argc, const ThunkAtom* argv) {\n";
        s += "    ScriptObject* self = thunkToObject(core, argv[0]);\n";
        size_t count = nm.sig.params.size();
        size_t first = count - nm.defaults.size();
        std::string args = "core, self";
        for (size_t i = 0; i < count; ++i) {
            CType t = ctypeOf(nm.sig.params[i]);
            std::string n = std::to_string(i + 1);
            std::string atom = "argv[" + n + "]";
            std::string value = t == CType::kAtom ? atom : std::string(toConversion(t)) + "(core, " + atom + ")";
            // A required argument not passed is refused by the VM before the call; reading it as
            // undefined keeps the thunk inside argv whatever the caller did.
            std::string missing = i >= first ? nm.defaults[i - first]
                                             : (t == CType::kAtom ? std::string("thunkUndefined(core)")
                                                                  : std::string(toConversion(t)) +
                                                                        "(core, thunkUndefined(core))");
            s += "    " + std::string(cppTypeName(t)) + " a" + n + " = argc >= " + n + " ? " + value + " : " + missing +
                 ";\n";
            args += ", a" + n;
        }
        if (nm.sig.rest) {
            std::string n = std::to_string(count);
            s += "    uint32_t restCount = argc > " + n + " ? argc - " + n + " : 0;\n";
            // No pointer past argv when fewer arguments came than the declared ones.
            s += "    const ThunkAtom* rest = restCount ? argv + " + std::to_string(count + 1) + " : nullptr;\n";
            args += ", restCount, rest";
        }
        CType r = ctypeOf(nm.sig.result);
        std::string call = nm.impl->function + "(" + args + ")";
        if (r == CType::kVoid) s += "    " + call + ";\n    return thunkUndefined(core);\n";
        else if (r == CType::kAtom || r == CType::kObjectAtom) s += "    return " + call + ";\n";
        else s += "    return " + std::string(fromConversion(r)) + "(core, " + call + ");\n";
        return s + "}\n\n";
    }

    void writeSource() {
        std::string& s = m_out.source;
        s = "// Generated by zvmnatgen; not to be edited.\n#include " + cppString(m_in.headerInclude) + "\n\n";
        for (const std::string& header : m_includes) s += "#include " + cppString(header) + "\n";
        s += "\n#include <cstdint>\n#include <limits>\n\n";
        // A size the class row cannot hold stops the build here.
        for (const auto& [index, impl] : m_creators) {
            const NativeRow& row = *m_classRows.at(index);
            for (const char* key : {"cls", "instance"}) {
                std::string type = metaValue(row, key);
                if (!type.empty())
                    s += "static_assert(sizeof(" + type + ") <= 0xFFFF, " +
                         cppString(std::string(key) + " " + type + " of " + row.cls + " is too large") + ");\n";
            }
        }
        s += "\nnamespace " + m_in.name + " {\nnamespace {\n\n";
        for (uint32_t i = 0; i < m_abc.classCount(); ++i) {
            if ((m_abc.instanceAt(i).flags & kInstanceInterface) || !refusesConstruction(constructOf(i))) continue;
            auto it = m_creators.find(i);
            std::string made = it != m_creators.end() ? "&" + it->second->function : std::string("nullptr");
            s += "// " + m_names[i].qualified + ": script may not construct it.\n";
            s += "ClassClosure* refusing" + std::to_string(i) + "(VTable* cvtable) {\n";
            s += "    return thunkCreateRefusingClass(cvtable, " + made + ");\n}\n\n";
        }
        for (const auto& [index, nm] : m_methods) {
            s += thunkBody(index, nm);
            std::string n = std::to_string(index);
            s += "ThunkAtom framed" + n + "(ZvmCore* core, uint32_t argc, const ThunkAtom* argv) {\n";
            s += "    ThunkFrame frame{};\n    thunkEnterFrame(core, &frame);\n";
            s += "    ThunkAtom result = thunk" + n + "(core, argc, argv);\n";
            s += "    thunkLeaveFrame(core, &frame);\n    return result;\n}\n\n";
        }
        s += "}  // namespace\n\nconst NativeMethodEntry kMethodEntries[] = {\n";
        std::map<uint32_t, size_t> rowOf;
        for (const auto& [index, nm] : m_methods) {
            rowOf[index] = rowOf.size();
            std::string n = std::to_string(index);
            s += "    {thunk" + n + ", framed" + n + ", " + n + "},\n";
        }
        s += "    {nullptr, nullptr, -1},\n};\n\n";
        s += "namespace {\n\n// Indexed by method index; null for a method with a body.\n";
        s += "const void* const kMethods[" + std::to_string(std::max<size_t>(m_abc.methodCount(), 1)) + "] = {\n";
        for (uint32_t i = 0; i < m_abc.methodCount(); ++i) {
            auto it = rowOf.find(i);
            s += it == rowOf.end() ? "    nullptr,\n" : "    &kMethodEntries[" + std::to_string(it->second) + "],\n";
        }
        if (m_abc.methodCount() == 0) s += "    nullptr,\n";
        s += "};\n\n// A row per class that is not an interface; flags from its native metadata. A native\n"
             "// class that built code implements has its creator and the sizes of its C++ types (slots\n"
             "// follow the C++ object); the others take the loader's default layout.\n";
        s += "const NativeClassDescriptor kClasses[] = {\n";
        for (uint32_t i = 0; i < m_abc.classCount(); ++i) {
            if (m_abc.instanceAt(i).flags & kInstanceInterface) continue;
            const std::string construct = constructOf(i);
            auto rowIt = m_classRows.find(i);
            bool custom = construct == "override" || construct == "instance";
            std::string creator = "nullptr", classSize = "0", instanceSize = "0";
            if (auto it = m_creators.find(i); it != m_creators.end()) {
                creator = "&" + it->second->function;
                classSize = sizeOf(metaValue(*rowIt->second, "cls"));
                std::string instance = metaValue(*rowIt->second, "instance");
                if (!instance.empty()) instanceSize = sizeOf(instance);
            } else if (refusesConstruction(construct)) {
                classSize = "kThunkPlainClassSize";  // a plain class object, as the loader lays it out
            }
            if (refusesConstruction(construct)) creator = "&refusing" + std::to_string(i);
            s += "    {" + creator + ", " + m_constants[i] + ", " + classSize + ", " + classSize + ", " + instanceSize +
                 ", " + instanceSize + ", " + (custom ? "1" : "0") + ", {" + (isRestricted(construct) ? "1" : "0") +
                 ", " + (isAbstract(construct) ? "1" : "0") + "}},  // " + m_names[i].qualified + "\n";
        }
        s += "    {nullptr, -1, 0, 0, 0, 0, 0, {0, 0}},\n};\n\n}  // namespace\n\n";
        s += "const NativeLibrary kLibrary = {kMethods, kMethodCount, kClasses};\n\n}  // namespace " + m_in.name + "\n";
    }

    const NativeGeneratorInput& m_in;
    NativeGeneratorOutput& m_out;
    std::string& m_error;
    AbcBuilder m_abc;
    std::vector<ClassName> m_names;
    std::vector<std::string> m_constants;
    std::map<uint32_t, const NativeRow*> m_classRows;  // by class index
    std::map<uint32_t, const ImplementedNative*> m_creators;  // by class index
    std::vector<std::string> m_includes;
    std::map<uint32_t, NativeMethod> m_methods;
};

}  // namespace

bool generateNatives(const NativeGeneratorInput& in, NativeGeneratorOutput& out, std::string& error) {
    out = NativeGeneratorOutput{};
    return Generator(in, out, error).run();
}
