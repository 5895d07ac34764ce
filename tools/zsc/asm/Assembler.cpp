#include "zsc/asm/Assembler.h"

#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/CodeWriter.h"
#include "zsc/asm/AsmLexer.h"
#include "zsc/asm/AsmText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace {

struct Failure {
    std::string what;
};

[[noreturn]] void fail(const std::string& what) { throw Failure{what}; }

// A code offset given as a label or a number, resolved when the body ends.
using CodePoint = std::variant<std::string, uint32_t>;

struct PendingTry {
    CodePoint from, to, target;
    uint32_t type = 0, name = 0;
};

enum class TraitOwner { kNone, kInstance, kClass, kScript, kBody };

class Assembler {
public:
    explicit Assembler(AbcBuilder& abc) : m_abc(abc) {}

    void run(std::string_view text) {
        std::vector<std::string_view> lines;
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // Methods, classes and metadata may be named before they are declared: number them first.
        uint32_t methods = uint32_t(m_abc.methodCount()), classes = uint32_t(m_abc.classCount()),
                 metadata = uint32_t(m_abc.metadataCount());
        for (size_t n = 0; n < lines.size(); ++n) {
            try {
                std::vector<AsmToken> t = tokenizeLine(lines[n]);
                if (t.size() < 2 || t[0].type != kTokDirective || t[1].type != kTokIdent) continue;
                auto declare = [&](std::map<std::string, uint32_t>& names, uint32_t& next) {
                    if (!names.emplace(t[1].text, next++).second) fail(t[1].text + " is declared twice");
                };
                if (t[0].text == ".method") declare(m_methods, methods);
                if (t[0].text == ".class") declare(m_classes, classes);
                if (t[0].text == ".metadata") declare(m_metadata, metadata);
            } catch (const std::invalid_argument&) {
                // reported by the second pass
            } catch (const Failure& f) {
                throw AsmError("line " + std::to_string(n + 1) + ": " + f.what);
            }
        }
        for (size_t n = 0; n < lines.size(); ++n) {
            try {
                m_line = tokenizeLine(lines[n]);
                m_pos = 0;
                if (!m_line.empty()) statement();
            } catch (const std::invalid_argument& e) {
                throw AsmError("line " + std::to_string(n + 1) + ": " + e.what());
            } catch (const std::out_of_range& e) {
                throw AsmError("line " + std::to_string(n + 1) + ": " + e.what());
            } catch (const std::range_error& e) {
                throw AsmError("line " + std::to_string(n + 1) + ": " + e.what());
            } catch (const Failure& f) {
                throw AsmError("line " + std::to_string(n + 1) + ": " + f.what);
            }
        }
        try {
            endBody();
        } catch (const std::exception& e) {
            throw AsmError(std::string("at the end: ") + e.what());
        } catch (const Failure& f) {
            throw AsmError("at the end: " + f.what);
        }
    }

private:
    // Tokens.
    bool atEnd() const { return m_pos >= m_line.size(); }
    const AsmToken& peek() const {
        static const AsmToken none{kTokPunct, ""};
        return atEnd() ? none : m_line[m_pos];
    }
    bool peekPunct(const char* p) const { return !atEnd() && peek().type == kTokPunct && peek().text == p; }
    bool peekIdent(const char* word) const { return !atEnd() && peek().type == kTokIdent && peek().text == word; }
    bool acceptPunct(const char* p) {
        if (!peekPunct(p)) return false;
        ++m_pos;
        return true;
    }
    void expectPunct(const char* p) {
        if (!acceptPunct(p)) fail(std::string("expected '") + p + "'" + near());
    }
    std::string near() const { return atEnd() ? " at the end of the line" : " before '" + peek().text + "'"; }
    AsmToken next() {
        if (atEnd()) fail("the line ends too early");
        return m_line[m_pos++];
    }
    std::string ident() {
        AsmToken t = next();
        if (t.type != kTokIdent) fail("expected a name, not '" + t.text + "'");
        return t.text;
    }
    void expectEnd() {
        if (!atEnd()) fail("unexpected '" + peek().text + "'");
    }
    // key=... : true and the key consumed when the next tokens are `key =`.
    bool acceptKey(const char* key) {
        if (m_pos + 1 < m_line.size() && m_line[m_pos].type == kTokIdent && m_line[m_pos].text == key &&
            m_line[m_pos + 1].type == kTokPunct && m_line[m_pos + 1].text == "=") {
            m_pos += 2;
            return true;
        }
        return false;
    }

    // Numbers.
    static int64_t integerOf(const std::string& text) {
        errno = 0;
        char* end = nullptr;
        long long v = std::strtoll(text.c_str(), &end, 0);
        if (text.empty() || *end || errno) fail("bad integer '" + text + "'");
        return v;
    }
    int64_t integer() {
        AsmToken t = next();
        if (t.type != kTokNumber) fail("expected a number, not '" + t.text + "'");
        return integerOf(t.text);
    }
    uint32_t u32() {
        int64_t v = integer();
        if (v < 0 || v > int64_t(UINT32_MAX)) fail("value out of range");
        return uint32_t(v);
    }
    uint8_t byte() {
        int64_t v = integer();
        if (v < -128 || v > 255) fail("byte out of range");
        return uint8_t(v);
    }
    double number() {
        AsmToken t = next();
        if (t.type == kTokIdent && t.text == "bits") {
            expectPunct("(");
            AsmToken b = next();
            errno = 0;
            char* end = nullptr;
            uint64_t u = std::strtoull(b.text.c_str(), &end, 0);
            if (b.type != kTokNumber || *end || errno) fail("bad bits '" + b.text + "'");
            expectPunct(")");
            double d;
            std::memcpy(&d, &u, sizeof d);
            return d;
        }
        if (t.type == kTokIdent && (t.text == "nan" || t.text == "inf")) return t.text == "nan" ? NAN : INFINITY;
        if (t.type != kTokNumber) fail("expected a number, not '" + t.text + "'");
        char* end = nullptr;
        double d = std::strtod(t.text.c_str(), &end);
        if (*end) fail("bad number '" + t.text + "'");
        return d;
    }
    std::optional<uint32_t> rawIndex() {
        if (atEnd() || peek().type != kTokIndex) return std::nullopt;
        int64_t v = integerOf(next().text);
        if (v < 0 || v > int64_t(UINT32_MAX)) fail("index out of range");
        return uint32_t(v);
    }

    // References into the pools and records.
    uint32_t stringRef() {
        if (auto raw = rawIndex()) return *raw;
        AsmToken t = next();
        if (t.type != kTokString && t.type != kTokIdent) fail("expected a string, not '" + t.text + "'");
        return m_abc.string(t.text);
    }
    uint32_t nsRef() {
        if (auto raw = rawIndex()) return *raw;
        AsmToken t = next();
        if (t.type == kTokNumber || t.type == kTokIdent) {
            std::optional<uint8_t> kind = t.type == kTokIdent ? namespaceKindOfWord(t.text) : std::nullopt;
            if (t.type == kTokNumber) kind = uint8_t(integerOf(t.text));
            if (kind && acceptPunct("(")) {
                uint32_t uri = stringRef();
                expectPunct(")");
                return m_abc.nsWithUriIndex(*kind, uri);
            }
            auto it = m_namespaces.find(t.text);
            if (it != m_namespaces.end()) return it->second;
        }
        fail("unknown namespace '" + t.text + "'");
    }
    uint32_t nsSetRef() {
        if (auto raw = rawIndex()) return *raw;
        if (acceptPunct("{")) return m_abc.nsSet(nsList());
        std::string name = ident();
        auto it = m_nsSets.find(name);
        if (it == m_nsSets.end()) fail("unknown namespace set '" + name + "'");
        return it->second;
    }
    // After '{': namespaces up to '}'.
    std::vector<uint32_t> nsList() {
        std::vector<uint32_t> out;
        if (acceptPunct("}")) return out;
        do {
            out.push_back(nsRef());
        } while (acceptPunct(","));
        expectPunct("}");
        return out;
    }
    uint32_t recordRef(const std::map<std::string, uint32_t>& names, const char* what) {
        if (auto raw = rawIndex()) return *raw;
        std::string name = ident();
        auto it = names.find(name);
        if (it == names.end()) fail(std::string("unknown ") + what + " '" + name + "'");
        return it->second;
    }
    uint32_t methodRef() { return recordRef(m_methods, "method"); }
    uint32_t classRef() { return recordRef(m_classes, "class"); }
    uint32_t metadataRef() { return recordRef(m_metadata, "metadata"); }

    // The name part after '::': a name, a string, a raw index, or [] for a run-time name.
    bool namePart(uint32_t& name) {
        if (acceptPunct("[")) {
            expectPunct("]");
            return false;
        }
        name = stringRef();
        return true;
    }

    uint32_t multinameRef() {
        uint32_t m = multinamePrimary();
        while (acceptPunct(".<")) {
            AbcMultiname t;
            t.kind = kMnTypeName;
            t.base = m;
            if (!acceptPunct(">")) {  // .<> : a parameter count of 0
                do {
                    t.params.push_back(multinameRef());
                } while (acceptPunct(","));
                expectPunct(">");
            }
            m = m_abc.multiname(t);
        }
        return m;
    }

    bool nextIs(size_t ahead, const char* text) const {
        return m_pos + ahead < m_line.size() && m_line[m_pos + ahead].text == text &&
               m_line[m_pos + ahead].type == kTokPunct;
    }

    uint32_t multinamePrimary() {
        if (acceptPunct("*")) return 0;
        if (!atEnd() && peek().type == kTokIndex && !nextIs(1, "::")) return *rawIndex();
        const bool attribute = acceptPunct("@");
        AbcMultiname m;
        uint32_t name = 0;
        auto qualified = [&](uint8_t plain, uint8_t attr) { m.kind = attribute ? attr : plain; };
        if (peekIdent("rt") && m_pos + 1 < m_line.size() && m_line[m_pos + 1].text == "::") {
            m_pos += 2;
            if (namePart(name)) {
                qualified(kMnRTQName, kMnRTQNameA);
                m.name = name;
            } else {
                qualified(kMnRTQNameL, kMnRTQNameLA);
            }
            return m_abc.multiname(m);
        }
        bool set = false;
        uint32_t qualifier = 0;
        if (peekPunct("{")) {
            ++m_pos;
            qualifier = m_abc.nsSet(nsList());
            set = true;
            expectPunct("::");
        } else if (peekIdent("nsset") && nextIs(1, "(")) {
            m_pos += 2;
            qualifier = nsSetRef();
            expectPunct(")");
            set = true;
            expectPunct("::");
        } else if (!atEnd() && (peek().type == kTokString || (peek().type == kTokIdent && !(m_pos + 1 < m_line.size() && (m_line[m_pos + 1].text == "::" || m_line[m_pos + 1].text == "("))))) {
            // A name alone is in the public package namespace.
            m.kind = attribute ? kMnQNameA : kMnQName;
            m.ns = m_abc.ns(kNsPackage, "");
            m.name = m_abc.string(next().text);
            return m_abc.multiname(m);
        } else if (!atEnd() && peek().type == kTokIdent && m_nsSets.count(peek().text)) {
            qualifier = m_nsSets[next().text];
            set = true;
            expectPunct("::");
        } else {
            qualifier = nsRef();
            expectPunct("::");
        }
        const bool hasName = namePart(name);
        if (set) {
            qualified(hasName ? kMnMultiname : kMnMultinameL, hasName ? kMnMultinameA : kMnMultinameLA);
            m.nsSet = qualifier;
        } else {
            if (!hasName) fail("a qualified name needs a name; [] takes a namespace set or rt");
            qualified(kMnQName, kMnQNameA);
            m.ns = qualifier;
        }
        m.name = hasName ? name : 0;
        return m_abc.multiname(m);
    }

    AbcValue value() {
        AsmToken t = next();
        if (t.type == kTokString) return {m_abc.string(t.text), kValueUtf8};
        if (t.type == kTokIdent) {
            if (t.text == "true") return AbcBuilder::trueConstant();
            if (t.text == "false") return AbcBuilder::falseConstant();
            if (t.text == "null") return AbcBuilder::nullConstant();
            if (t.text == "undefined") return AbcBuilder::undefinedConstant();
            expectPunct("(");
            AbcValue v;
            if (t.text == "int") {
                if (auto raw = rawIndex()) v = {*raw, kValueInt};
                else v = m_abc.intConstant(int32_t(integer()));
            } else if (t.text == "uint") {
                if (auto raw = rawIndex()) v = {*raw, kValueUInt};
                else v = m_abc.uintConstant(u32());
            } else if (t.text == "double") {
                if (auto raw = rawIndex()) v = {*raw, kValueDouble};
                else v = m_abc.doubleConstant(number());
            } else if (t.text == "string") {
                v = {stringRef(), kValueUtf8};
            } else if (t.text == "ns") {
                uint32_t ns = nsRef();
                if (ns == 0 || ns > m_abc.namespaces().size()) fail("ns() needs a namespace of the pool");
                v = m_abc.namespaceConstant(ns);
            } else if (t.text == "raw") {
                v.index = u32();
                acceptPunct(",");
                v.kind = byte();
            } else {
                fail("unknown value form '" + t.text + "'");
            }
            expectPunct(")");
            return v;
        }
        fail("expected a value, not '" + t.text + "'");
    }

    // Statements.
    void statement() {
        const AsmToken& first = m_line[0];
        if (first.type == kTokIdent && m_line.size() >= 2 && m_line[1].text == ":" && m_line[1].type == kTokPunct) {
            requireBody("a label");
            m_code.label(first.text);
            m_pos = 2;
            if (atEnd()) return;
            m_line.erase(m_line.begin(), m_line.begin() + 2);
            m_pos = 0;
        }
        const AsmToken& head = m_line[0];
        m_pos = 1;
        if (head.type == kTokIdent) {
            instruction(head.text);
            expectEnd();
            return;
        }
        if (head.type != kTokDirective) fail("a line starts with a directive, a label or a mnemonic");
        const std::string& d = head.text;
        if (d == ".trait") {
            trait();
        } else if (d == ".try") {
            requireBody(".try");
            tryBlock();
        } else if (d == ".u30") {
            requireBody(".u30");
            m_code.u30(u32());
        } else if (d == ".bytes") {
            requireBody(".bytes");
            while (!atEnd()) m_code.u8(byte());
        } else if (d == ".end") {
            endBody();
            m_owner = TraitOwner::kNone;
        } else {
            endBody();
            m_owner = TraitOwner::kNone;
            topLevel(d);
        }
        expectEnd();
    }

    void requireBody(const char* what) {
        if (!m_inBody) fail(std::string(what) + " belongs in a .body");
    }

    void topLevel(const std::string& d) {
        if (d == ".abc") {
            AsmToken t = next();
            size_t dot = t.text.find('.');
            if (t.type != kTokNumber || dot == std::string::npos) fail(".abc takes major.minor (46.16)");
            m_abc.setVersion(uint16_t(integerOf(t.text.substr(0, dot))), uint16_t(integerOf(t.text.substr(dot + 1))));
        } else if (d == ".int") {
            m_abc.addInt(int32_t(integer()));
        } else if (d == ".uint") {
            m_abc.addUInt(u32());
        } else if (d == ".double") {
            double v = number();
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            m_abc.addDoubleBits(bits);
        } else if (d == ".string") {
            AsmToken t = next();
            if (t.type != kTokString) fail(".string takes a quoted string");
            m_abc.addString(t.text);
        } else if (d == ".ns") {
            std::string name = ident();
            AsmToken kind = next();
            std::optional<uint8_t> k = kind.type == kTokIdent ? namespaceKindOfWord(kind.text) : std::nullopt;
            if (kind.type == kTokNumber) k = uint8_t(integerOf(kind.text));
            if (!k) fail("unknown namespace kind '" + kind.text + "'");
            m_namespaces[name] = m_abc.addNamespace(*k, stringRef());
        } else if (d == ".nsset") {
            std::string name = ident();
            expectPunct("{");
            m_nsSets[name] = m_abc.addNsSet(nsList());
        } else if (d == ".multiname") {
            multinameDeclaration();
        } else if (d == ".metadata") {
            metadataDeclaration();
        } else if (d == ".method") {
            methodDeclaration();
        } else if (d == ".class") {
            classDeclaration();
        } else if (d == ".script") {
            m_abc.script(AbcScript{methodRef(), {}});
            m_owner = TraitOwner::kScript;
        } else if (d == ".body") {
            bodyDeclaration();
        } else {
            fail("unknown directive " + d);
        }
    }

    void multinameDeclaration() {
        // Appends the entry even when an equal one exists; its parts are looked up as usual.
        size_t before = m_abc.multinames().size();
        uint32_t index = multinameRef();
        if (index == 0 || index > m_abc.multinames().size()) fail(".multiname takes a multiname form");
        if (index <= before) m_abc.addMultiname(m_abc.multinames()[index - 1]);
    }

    void metadataDeclaration() {
        std::string name = ident();
        AbcMetadata md;
        md.name = stringRef();
        expectPunct("{");
        if (!acceptPunct("}")) {
            do {
                uint32_t key = stringRef();
                expectPunct("=");
                md.items.emplace_back(key, stringRef());
            } while (acceptPunct(","));
            expectPunct("}");
        }
        uint32_t index = m_abc.metadata(md);
        if (index != m_metadata.at(name)) fail("metadata numbering is out of step");
    }

    void methodDeclaration() {
        std::string name = ident();
        AbcMethod m;
        if (!atEnd() && (peek().type == kTokString || peek().type == kTokIndex)) m.name = stringRef();
        expectPunct("(");
        if (!acceptPunct(")")) {
            do {
                m.params.push_back(multinameRef());
            } while (acceptPunct(","));
            expectPunct(")");
        }
        if (acceptPunct(":")) m.returnType = multinameRef();
        static const std::pair<const char*, uint8_t> kWords[] = {
            {"arguments", kMethodNeedArguments}, {"activation", kMethodNeedActivation}, {"rest", kMethodNeedRest},
            {"optional", kMethodHasOptional},    {"ignorerest", kMethodIgnoreRest},     {"native", kMethodNative},
            {"setdxns", kMethodSetDxns},         {"paramnames", kMethodHasParamNames},
        };
        while (!atEnd()) {
            if (acceptKey("flags")) {
                m.flags |= byte();
            } else if (acceptKey("optional")) {
                m.flags |= kMethodHasOptional;
                expectPunct("(");
                if (!acceptPunct(")")) {
                    do {
                        m.optional.push_back(value());
                    } while (acceptPunct(","));
                    expectPunct(")");
                }
            } else if (acceptKey("names")) {
                m.flags |= kMethodHasParamNames;
                expectPunct("(");
                if (!acceptPunct(")")) {
                    do {
                        m.paramNames.push_back(stringRef());
                    } while (acceptPunct(","));
                    expectPunct(")");
                }
            } else {
                std::string word = ident();
                bool known = false;
                for (const auto& [w, flag] : kWords) {
                    if (word == w) {
                        m.flags |= flag;
                        known = true;
                    }
                }
                if (!known) fail("unknown method flag '" + word + "'");
            }
        }
        if (m_abc.method(m) != m_methods.at(name)) fail("method numbering is out of step");
    }

    void classDeclaration() {
        std::string name = ident();
        AbcInstance instance;
        AbcClass klass;
        instance.name = multinameRef();
        while (!atEnd()) {
            if (acceptKey("init")) {
                instance.init = methodRef();
            } else if (acceptKey("cinit")) {
                klass.init = methodRef();
            } else if (acceptKey("protected")) {
                instance.flags |= kInstanceProtectedNs;
                instance.protectedNs = nsRef();
            } else if (acceptKey("flags")) {
                instance.flags |= byte();
            } else {
                std::string word = ident();
                if (word == "extends") {
                    instance.base = multinameRef();
                } else if (word == "implements") {
                    do {
                        instance.interfaces.push_back(multinameRef());
                    } while (acceptPunct(","));
                } else if (word == "sealed") {
                    instance.flags |= kInstanceSealed;
                } else if (word == "final") {
                    instance.flags |= kInstanceFinal;
                } else if (word == "interface") {
                    instance.flags |= kInstanceInterface;
                } else {
                    fail("unknown class attribute '" + word + "'");
                }
            }
        }
        if (m_abc.addClass(instance, klass) != m_classes.at(name)) fail("class numbering is out of step");
        m_owner = TraitOwner::kInstance;
    }

    void trait() {
        bool isStatic = false;
        if (peekIdent("static")) {
            ++m_pos;
            isStatic = true;
        }
        std::vector<AbcTrait>* traits = nullptr;
        if (m_inBody) {
            traits = &m_body.traits;
        } else if (m_owner == TraitOwner::kInstance || m_owner == TraitOwner::kClass) {
            uint32_t c = uint32_t(m_abc.classCount() - 1);
            traits = isStatic ? &m_abc.classAt(c).traits : &m_abc.instanceAt(c).traits;
        } else if (m_owner == TraitOwner::kScript) {
            traits = &m_abc.scriptAt(uint32_t(m_abc.scriptCount() - 1)).traits;
        } else {
            fail(".trait follows a .class, a .script or a .body");
        }
        if (isStatic && m_owner != TraitOwner::kInstance && m_owner != TraitOwner::kClass) {
            fail("static traits belong to a class");
        }
        AbcTrait t;
        AsmToken kind = next();
        static const std::pair<const char*, uint8_t> kKinds[] = {
            {"slot", kTraitSlot},     {"method", kTraitMethod}, {"getter", kTraitGetter},  {"setter", kTraitSetter},
            {"class", kTraitClass},   {"function", kTraitFunction}, {"const", kTraitConst},
        };
        bool known = false;
        for (const auto& [w, k] : kKinds) {
            if (kind.type == kTokIdent && kind.text == w) {
                t.kind = k;
                known = true;
            }
        }
        if (kind.type == kTokNumber) {
            t.kind = uint8_t(integerOf(kind.text)) & 0x0F;
            known = true;
        }
        if (!known) fail("unknown trait kind '" + kind.text + "'");
        t.name = multinameRef();
        while (!atEnd()) {
            if (acceptKey("id")) {
                t.id = u32();
            } else if (acceptKey("type")) {
                t.type = multinameRef();
            } else if (acceptKey("value")) {
                t.value = value();
            } else if (acceptKey("method")) {
                t.index = methodRef();
            } else if (acceptKey("class")) {
                t.index = classRef();
            } else if (acceptKey("attrs")) {
                t.attributes |= byte() & 0xF0;
            } else if (acceptKey("metadata")) {
                do {
                    t.metadata.push_back(metadataRef());
                } while (acceptPunct(","));
            } else {
                std::string word = ident();
                if (word == "final") t.attributes |= kTraitFinal;
                else if (word == "override") t.attributes |= kTraitOverride;
                else fail("unknown trait attribute '" + word + "'");
            }
        }
        traits->push_back(t);
    }

    void bodyDeclaration() {
        m_body = AbcBody{};
        m_body.method = methodRef();
        while (!atEnd()) {
            if (acceptKey("maxstack")) m_body.maxStack = u32();
            else if (acceptKey("locals")) m_body.localCount = u32();
            else if (acceptKey("scope")) m_body.initScopeDepth = u32();
            else if (acceptKey("maxscope")) m_body.maxScopeDepth = u32();
            else fail("unknown body field '" + peek().text + "'");
        }
        m_code = CodeWriter();
        m_tries.clear();
        m_inBody = true;
        m_owner = TraitOwner::kBody;
    }

    CodePoint codePoint() {
        AsmToken t = next();
        if (t.type == kTokIdent) return t.text;
        if (t.type == kTokNumber) return uint32_t(integerOf(t.text));
        fail("expected a label or an offset, not '" + t.text + "'");
    }

    uint32_t resolve(const CodePoint& p) const {
        if (const uint32_t* offset = std::get_if<uint32_t>(&p)) return *offset;
        return m_code.labelOffset(std::get<std::string>(p));
    }

    void tryBlock() {
        PendingTry t;
        t.from = codePoint();
        t.to = codePoint();
        t.target = codePoint();
        while (!atEnd()) {
            if (acceptKey("type")) t.type = multinameRef();
            else if (acceptKey("name")) t.name = multinameRef();
            else fail("unknown .try field '" + peek().text + "'");
        }
        m_tries.push_back(t);
    }

    void endBody() {
        if (!m_inBody) return;
        m_inBody = false;
        m_body.code = m_code.finish();
        for (const PendingTry& t : m_tries) {
            m_body.exceptions.push_back(AbcException{resolve(t.from), resolve(t.to), resolve(t.target), t.type, t.name});
        }
        m_abc.body(std::move(m_body));
        m_body = AbcBody{};
    }

    void branchTarget(uint8_t opcode) {
        AsmToken t = next();
        if (t.type == kTokIdent) m_code.branch(opcode, t.text);
        else if (t.type == kTokNumber) m_code.branchOffset(opcode, int32_t(integerOf(t.text)));
        else fail("expected a label or an offset, not '" + t.text + "'");
    }

    void operand(OperandKind kind) {
        acceptPunct(",");
        switch (kind) {
        case kOperandMultiname: m_code.u30(multinameRef()); break;
        case kOperandString: m_code.u30(stringRef()); break;
        case kOperandInt:
            if (auto raw = rawIndex()) m_code.u30(*raw);
            else m_code.u30(m_abc.intValue(int32_t(integer())));
            break;
        case kOperandUInt:
            if (auto raw = rawIndex()) m_code.u30(*raw);
            else m_code.u30(m_abc.uintValue(u32()));
            break;
        case kOperandDouble:
            if (auto raw = rawIndex()) m_code.u30(*raw);
            else m_code.u30(m_abc.doubleValue(number()));
            break;
        case kOperandNamespace: m_code.u30(nsRef()); break;
        case kOperandMethod: m_code.u30(methodRef()); break;
        case kOperandClass: m_code.u30(classRef()); break;
        case kOperandU8: {
            // The shared decoder reads this operand as a u30: one byte holds up to 127.
            uint32_t v = u32();
            if (v > 127) fail("getscopeobject takes an index up to 127");
            m_code.u8(uint8_t(v));
            break;
        }
        case kOperandS8: m_code.u8(byte()); break;
        default: m_code.u30(u32()); break;
        }
    }

    void instruction(const std::string& mnemonic) {
        requireBody("an instruction");
        int code = opcodeForMnemonic(mnemonic);
        if (code < 0) fail("unknown mnemonic '" + mnemonic + "'");
        const uint8_t op = uint8_t(code);
        const OpcodeInfo& info = kOpcodeInfo[op];
        switch (info.operands[0]) {
        case kOperandOffset:
            branchTarget(op);
            return;
        case kOperandSwitch: {
            AsmToken def = next();
            if (def.type != kTokIdent) fail("lookupswitch takes a default label and [cases]");
            acceptPunct(",");
            expectPunct("[");
            std::vector<std::string> cases;
            do {
                cases.push_back(ident());
            } while (acceptPunct(","));
            expectPunct("]");
            m_code.lookupswitch(def.text, cases);
            return;
        }
        case kOperandDebug: {
            m_code.op(op).u8(byte());
            acceptPunct(",");
            m_code.u30(stringRef());
            acceptPunct(",");
            m_code.u8(byte());
            acceptPunct(",");
            m_code.u30(u32());
            return;
        }
        default:
            break;
        }
        m_code.op(op);
        for (OperandKind kind : info.operands) {
            if (kind != kOperandNone) operand(kind);
        }
    }

    AbcBuilder& m_abc;
    std::vector<AsmToken> m_line;
    size_t m_pos = 0;
    std::map<std::string, uint32_t> m_namespaces, m_nsSets, m_methods, m_classes, m_metadata;
    TraitOwner m_owner = TraitOwner::kNone;
    bool m_inBody = false;
    AbcBody m_body;
    CodeWriter m_code;
    std::vector<PendingTry> m_tries;
};

}  // namespace

void assembleInto(std::string_view text, AbcBuilder& builder) { Assembler(builder).run(text); }

std::vector<uint8_t> assemble(std::string_view text) {
    AbcBuilder builder;
    assembleInto(text, builder);
    return builder.bytes();
}
