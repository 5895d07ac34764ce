#include "zsc/asm/Disassembler.h"

#include "vm/opcodes/OpcodeTable.h"
#include "vm/opcodes/OperandDecoder.h"
#include "zsc/abc/CodeWriter.h"
#include "zsc/asm/AsmText.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace {

std::string hexByte(uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

std::string raw(uint32_t index) { return "#" + std::to_string(index); }

class Lister {
public:
    explicit Lister(const AbcBuilder& abc) : m_abc(abc) {
        // The index an assembled reference resolves to is the first entry of its value.
        for (size_t i = 0; i < abc.strings().size(); ++i) m_strings.emplace(abc.strings()[i], uint32_t(i + 1));
        for (size_t i = 0; i < abc.ints().size(); ++i) m_ints.emplace(abc.ints()[i], uint32_t(i + 1));
        for (size_t i = 0; i < abc.uints().size(); ++i) m_uints.emplace(abc.uints()[i], uint32_t(i + 1));
        for (size_t i = 0; i < abc.doubleBits().size(); ++i) m_doubles.emplace(abc.doubleBits()[i], uint32_t(i + 1));
        for (size_t i = 0; i < abc.multinames().size(); ++i) m_multinames.emplace(abc.multinames()[i], uint32_t(i + 1));
    }

    std::string run() {
        line(".abc " + std::to_string(m_abc.major()) + "." + std::to_string(m_abc.minor()));
        for (int32_t v : m_abc.ints()) line(".int " + std::to_string(v));
        for (uint32_t v : m_abc.uints()) line(".uint " + std::to_string(v));
        for (uint64_t bits : m_abc.doubleBits()) line(".double " + doubleText(bits));
        for (const std::string& s : m_abc.strings()) line(".string " + quoteString(s));
        for (size_t i = 0; i < m_abc.namespaces().size(); ++i) {
            auto [kind, uri] = m_abc.namespaces()[i];
            const char* word = namespaceKindWord(kind);
            line(".ns ns" + std::to_string(i + 1) + " " + (word ? word : hexByte(kind)) + " " + stringRef(uri));
        }
        for (size_t i = 0; i < m_abc.nsSets().size(); ++i) {
            line(".nsset set" + std::to_string(i + 1) + " " + nsList(m_abc.nsSets()[i]));
        }
        for (size_t i = 0; i < m_abc.multinames().size(); ++i) line(".multiname " + form(uint32_t(i + 1)));
        for (size_t i = 0; i < m_abc.metadataCount(); ++i) metadata(uint32_t(i));
        for (size_t i = 0; i < m_abc.methodCount(); ++i) method(uint32_t(i));
        for (size_t i = 0; i < m_abc.classCount(); ++i) klass(uint32_t(i));
        for (size_t i = 0; i < m_abc.scriptCount(); ++i) {
            line(".script " + methodRef(m_abc.scriptAt(uint32_t(i)).init));
            traits(m_abc.scriptAt(uint32_t(i)).traits, "");
        }
        for (size_t i = 0; i < m_abc.bodyCount(); ++i) body(m_abc.bodyAt(uint32_t(i)));
        return m_out;
    }

private:
    void line(const std::string& text) { m_out += text + "\n"; }

    static std::string doubleText(uint64_t bits) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isnan(d)) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "bits(0x%016" PRIX64 ")", bits);
            return buf;
        }
        if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", d);
        std::string s = buf;
        // A whole number reads back as an integer operand: mark it as a double.
        if (s.find_first_of(".e") == std::string::npos) s += ".0";
        return s;
    }

    std::string stringRef(uint32_t index) const {
        if (index == 0 || index > m_abc.strings().size()) return raw(index);
        const std::string& s = m_abc.strings()[index - 1];
        return m_strings.at(s) == index ? quoteString(s) : raw(index);
    }
    std::string nameRef(uint32_t index) const {
        if (index != 0 && index <= m_abc.strings().size()) {
            const std::string& s = m_abc.strings()[index - 1];
            if (m_strings.at(s) == index && isBareName(s)) return s;
        }
        return stringRef(index);
    }
    std::string nsRef(uint32_t index) const {
        return index == 0 || index > m_abc.namespaces().size() ? raw(index) : "ns" + std::to_string(index);
    }
    std::string nsList(const std::vector<uint32_t>& members) const {
        std::string out = "{";
        for (size_t i = 0; i < members.size(); ++i) out += (i ? ", " : "") + nsRef(members[i]);
        return out + "}";
    }
    std::string setRef(uint32_t index) const {
        return index == 0 || index > m_abc.nsSets().size() ? "nsset(" + raw(index) + ")" : "set" + std::to_string(index);
    }
    std::string methodRef(uint32_t index) const {
        return index < m_abc.methodCount() ? "m" + std::to_string(index) : raw(index);
    }
    std::string classRef(uint32_t index) const {
        return index < m_abc.classCount() ? "c" + std::to_string(index) : raw(index);
    }
    std::string metadataRef(uint32_t index) const {
        return index < m_abc.metadataCount() ? "md" + std::to_string(index) : raw(index);
    }

    // A multiname operand: its form when that resolves to this very entry.
    std::string multinameRef(uint32_t index) const {
        if (index == 0) return "*";
        if (index > m_abc.multinames().size() || m_multinames.at(m_abc.multinames()[index - 1]) != index) {
            return raw(index);
        }
        return form(index);
    }

    std::string form(uint32_t index) const {
        const AbcMultiname& m = m_abc.multinames()[index - 1];
        std::string attr;
        switch (m.kind) {
        case kMnQNameA:
        case kMnRTQNameA:
        case kMnRTQNameLA:
        case kMnMultinameA:
        case kMnMultinameLA:
            attr = "@";
            break;
        default:
            break;
        }
        switch (m.kind) {
        case kMnQName:
        case kMnQNameA:
            return attr + nsRef(m.ns) + "::" + nameRef(m.name);
        case kMnRTQName:
        case kMnRTQNameA:
            return attr + "rt::" + nameRef(m.name);
        case kMnRTQNameL:
        case kMnRTQNameLA:
            return attr + "rt::[]";
        case kMnMultiname:
        case kMnMultinameA:
            return attr + setRef(m.nsSet) + "::" + nameRef(m.name);
        case kMnMultinameL:
        case kMnMultinameLA:
            return attr + setRef(m.nsSet) + "::[]";
        default: {
            // Parts declared before this entry are written out; others (and cycles) by index.
            auto part = [&](uint32_t p) { return p != 0 && p < index ? multinameRef(p) : p == 0 ? "*" : raw(p); };
            std::string out = part(m.base) + ".<";
            for (size_t i = 0; i < m.params.size(); ++i) out += (i ? ", " : "") + part(m.params[i]);
            return out + ">";
        }
        }
    }

    std::string value(const AbcValue& v) const {
        switch (v.kind) {
        case kValueInt:
            if (v.index && v.index <= m_abc.ints().size() && m_ints.at(m_abc.ints()[v.index - 1]) == v.index) {
                return "int(" + std::to_string(m_abc.ints()[v.index - 1]) + ")";
            }
            break;
        case kValueUInt:
            if (v.index && v.index <= m_abc.uints().size() && m_uints.at(m_abc.uints()[v.index - 1]) == v.index) {
                return "uint(" + std::to_string(m_abc.uints()[v.index - 1]) + ")";
            }
            break;
        case kValueDouble:
            if (v.index && v.index <= m_abc.doubleBits().size() &&
                m_doubles.at(m_abc.doubleBits()[v.index - 1]) == v.index) {
                return "double(" + doubleText(m_abc.doubleBits()[v.index - 1]) + ")";
            }
            break;
        case kValueUtf8:
            return "string(" + stringRef(v.index) + ")";
        case kValueTrue:
        case kValueFalse:
        case kValueNull:
            if (v.index == v.kind) return v.kind == kValueTrue ? "true" : v.kind == kValueFalse ? "false" : "null";
            break;
        case kValueUndefined:
            if (v.index == 0) return "undefined";
            break;
        default:
            if (v.index && v.index <= m_abc.namespaces().size() && m_abc.namespaces()[v.index - 1].first == v.kind) {
                return "ns(" + nsRef(v.index) + ")";
            }
        }
        return "raw(" + std::to_string(v.index) + ", " + std::to_string(v.kind) + ")";
    }

    void metadata(uint32_t index) {
        const AbcMetadata& md = m_abc.metadataAt(index);
        std::string text = ".metadata md" + std::to_string(index) + " " + stringRef(md.name) + " {";
        for (size_t i = 0; i < md.items.size(); ++i) {
            text += (i ? ", " : "") + stringRef(md.items[i].first) + "=" + stringRef(md.items[i].second);
        }
        line(text + "}");
    }

    void method(uint32_t index) {
        const AbcMethod& m = m_abc.methodAt(index);
        std::string text = ".method m" + std::to_string(index) + (m.name ? " " + stringRef(m.name) : "") + " (";
        for (size_t i = 0; i < m.params.size(); ++i) text += (i ? ", " : "") + multinameRef(m.params[i]);
        text += ")";
        if (m.returnType) text += " : " + multinameRef(m.returnType);
        static const std::pair<uint8_t, const char*> kWords[] = {
            {kMethodNeedArguments, "arguments"}, {kMethodNeedActivation, "activation"}, {kMethodNeedRest, "rest"},
            {kMethodIgnoreRest, "ignorerest"},   {kMethodNative, "native"},             {kMethodSetDxns, "setdxns"},
        };
        // The flags as written: the builder adds the bits of the lists it has.
        const uint8_t flags = m.flags | (m.optional.empty() ? 0 : kMethodHasOptional) |
                              (m.paramNames.empty() ? 0 : kMethodHasParamNames);
        for (const auto& [flag, word] : kWords) {
            if (flags & flag) text += std::string(" ") + word;
        }
        if (flags & kMethodHasOptional) {
            if (m.optional.empty()) {
                text += " optional";
            } else {
                text += " optional=(";
                for (size_t i = 0; i < m.optional.size(); ++i) text += (i ? ", " : "") + value(m.optional[i]);
                text += ")";
            }
        }
        if (flags & kMethodHasParamNames) {
            if (m.paramNames.empty()) {
                text += " paramnames";
            } else {
                text += " names=(";
                for (size_t i = 0; i < m.paramNames.size(); ++i) text += (i ? ", " : "") + stringRef(m.paramNames[i]);
                text += ")";
            }
        }
        line(text);
    }

    void klass(uint32_t index) {
        const AbcInstance& c = m_abc.instanceAt(index);
        std::string text = ".class c" + std::to_string(index) + " " + multinameRef(c.name);
        if (c.base) text += " extends " + multinameRef(c.base);
        if (c.flags & kInstanceSealed) text += " sealed";
        if (c.flags & kInstanceFinal) text += " final";
        if (c.flags & kInstanceInterface) text += " interface";
        if ((c.flags & kInstanceProtectedNs) || c.protectedNs) text += " protected=" + nsRef(c.protectedNs);
        if (c.flags & 0xF0) text += " flags=" + hexByte(c.flags & 0xF0);
        if (!c.interfaces.empty()) {
            text += " implements ";
            for (size_t i = 0; i < c.interfaces.size(); ++i) text += (i ? ", " : "") + multinameRef(c.interfaces[i]);
        }
        text += " init=" + methodRef(c.init) + " cinit=" + methodRef(m_abc.classAt(index).init);
        line(text);
        traits(c.traits, "");
        traits(m_abc.classAt(index).traits, "static ");
    }

    void traits(const std::vector<AbcTrait>& traits, const char* prefix) {
        static const char* const kKinds[] = {"slot", "method", "getter", "setter", "class", "function", "const"};
        for (const AbcTrait& t : traits) {
            std::string text = std::string("  .trait ") + prefix +
                               (t.kind < 7 ? kKinds[t.kind] : std::to_string(t.kind)) + " " + multinameRef(t.name) +
                               " id=" + std::to_string(t.id);
            switch (t.kind) {
            case kTraitSlot:
            case kTraitConst:
                if (t.type) text += " type=" + multinameRef(t.type);
                if (t.value.index) text += " value=" + value(t.value);
                break;
            case kTraitClass:
                text += " class=" + classRef(t.index);
                break;
            default:
                text += " method=" + methodRef(t.index);
            }
            if (t.attributes & kTraitFinal) text += " final";
            if (t.attributes & kTraitOverride) text += " override";
            if (!t.metadata.empty()) {
                text += " metadata=";
                for (size_t i = 0; i < t.metadata.size(); ++i) text += (i ? ", " : "") + metadataRef(t.metadata[i]);
            }
            // Attribute bits without a word: 0x80, and the metadata bit with no entries.
            uint8_t other = t.attributes & ~(kTraitFinal | kTraitOverride | (t.metadata.empty() ? 0 : kTraitHasMetadata));
            if (other) text += " attrs=" + hexByte(other);
            line(text);
        }
    }

    std::string operand(OperandKind kind, uint32_t v) const {
        switch (kind) {
        case kOperandMultiname: return multinameRef(v);
        case kOperandString: return stringRef(v);
        case kOperandInt:
            if (v && v <= m_abc.ints().size() && m_ints.at(m_abc.ints()[v - 1]) == v) return std::to_string(m_abc.ints()[v - 1]);
            return raw(v);
        case kOperandUInt:
            if (v && v <= m_abc.uints().size() && m_uints.at(m_abc.uints()[v - 1]) == v) return std::to_string(m_abc.uints()[v - 1]);
            return raw(v);
        case kOperandDouble:
            if (v && v <= m_abc.doubleBits().size() && m_doubles.at(m_abc.doubleBits()[v - 1]) == v) {
                return doubleText(m_abc.doubleBits()[v - 1]);
            }
            return raw(v);
        case kOperandNamespace: return nsRef(v);
        case kOperandMethod: return methodRef(v);
        case kOperandClass: return classRef(v);
        default: return std::to_string(v);
        }
    }

    // One instruction at `at`: its text, and false when it is written as raw bytes instead.
    bool instruction(const std::vector<uint8_t>& code, size_t at, size_t length, const std::set<size_t>& starts,
                     std::string& text) const {
        const uint8_t* pc = code.data() + at;
        const uint8_t* end = code.data() + code.size();
        uint32_t imm30 = 0, imm30b = 0;
        int32_t imm24 = 0;
        uint8_t imm8 = 0;
        readInstructionOperands(&pc, end, &imm30, &imm24, &imm30b, &imm8);
        const uint8_t op = code[at];
        const OpcodeInfo& info = kOpcodeInfo[op];
        auto label = [&](int64_t target, int32_t offset) {
            return target >= 0 && starts.count(size_t(target)) ? "L" + std::to_string(target) : std::to_string(offset);
        };
        // The canonical bytes of the operands, to tell a listing that reads back the same.
        CodeWriter canonical;
        text = info.mnemonic;
        switch (info.operands[0]) {
        case kOperandNone:
            canonical.op(op);
            break;
        case kOperandOffset:
            canonical.branchOffset(op, imm24);
            text += " " + label(int64_t(at + length) + imm24, imm24);
            break;
        case kOperandSwitch: {
            canonical.branchOffset(op, imm24).u30(imm30b);
            std::string target = label(int64_t(at) + imm24, imm24);
            if (target.front() != 'L') return false;  // the assembler names switch targets by label
            text += " " + target + " [";
            for (uint64_t c = 0; c <= imm30b; ++c) {
                int32_t offset = 0;
                readS24(&pc, end, &offset);
                canonical.bytes({uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16)});
                target = label(int64_t(at) + offset, offset);
                if (target.front() != 'L') return false;
                text += (c ? ", " : "") + target;
            }
            text += "]";
            break;
        }
        case kOperandDebug: {
            // The trailing u30 that the decoder skips is listed too.
            uint32_t extra = 0;
            const uint8_t* q = code.data() + at + 2;  // past the opcode and the kind byte
            readU30(&q, end, &extra);
            ++q;  // the register byte
            readU30(&q, end, &extra);
            canonical.debug(imm8, imm30, uint8_t(imm30b), extra);
            text += " " + std::to_string(imm8) + " " + stringRef(imm30) + " " + std::to_string(imm30b) + " " +
                    std::to_string(extra);
            break;
        }
        case kOperandS8:
            canonical.pushbyte(int8_t(imm8));
            text += " " + std::to_string(int8_t(imm8));
            break;
        case kOperandU8:
            if (imm30 > 127) return false;
            canonical.op(op).u8(uint8_t(imm30));
            text += " " + std::to_string(imm30);
            break;
        default:
            canonical.op(op).u30(imm30);
            text += " " + operand(info.operands[0], imm30);
            if (info.operands[1] != kOperandNone) {
                canonical.u30(imm30b);
                text += " " + operand(info.operands[1], imm30b);
            }
        }
        std::vector<uint8_t> bytes = canonical.finish();
        return bytes.size() == length && std::equal(bytes.begin(), bytes.end(), code.begin() + long(at));
    }

    void body(const AbcBody& stored) {
        AbcBody b = stored;
        m_abc.completeBody(b);
        line(".body " + methodRef(b.method) + " maxstack=" + std::to_string(*b.maxStack) + " locals=" +
             std::to_string(*b.localCount) + " scope=" + std::to_string(b.initScopeDepth) + " maxscope=" +
             std::to_string(*b.maxScopeDepth));
        const std::vector<uint8_t>& code = b.code;
        // Instruction starts, then the branch targets that land on one.
        std::vector<std::pair<size_t, size_t>> spans;  // start, length; length 0: the rest is raw
        std::set<size_t> starts;
        for (size_t at = 0; at < code.size();) {
            const uint8_t* pc = code.data() + at;
            if (!isInstruction(code[at])) {
                spans.push_back({at, 1});
                starts.insert(at);
                ++at;
                continue;
            }
            if (!skipInstruction(&pc, code.data() + code.size())) {
                spans.push_back({at, 0});
                break;
            }
            spans.push_back({at, size_t(pc - code.data()) - at});
            starts.insert(at);
            at = size_t(pc - code.data());
        }
        starts.insert(code.size());
        std::set<size_t> targets;
        for (auto [at, length] : spans) {
            if (length == 0 || !isInstruction(code[at])) continue;
            const uint8_t* pc = code.data() + at;
            uint32_t imm30 = 0, imm30b = 0;
            int32_t imm24 = 0;
            uint8_t imm8 = 0;
            readInstructionOperands(&pc, code.data() + code.size(), &imm30, &imm24, &imm30b, &imm8);
            if (kOpcodeInfo[code[at]].operands[0] == kOperandOffset) targets.insert(size_t(int64_t(at + length) + imm24));
            if (code[at] == kOp_lookupswitch) {
                targets.insert(size_t(int64_t(at) + imm24));
                for (uint64_t c = 0; c <= imm30b; ++c) {
                    int32_t offset = 0;
                    readS24(&pc, code.data() + code.size(), &offset);
                    targets.insert(size_t(int64_t(at) + offset));
                }
            }
        }
        for (const AbcException& e : b.exceptions) targets.insert({e.from, e.to, e.target});
        std::set<size_t> labels;
        for (size_t t : targets) {
            if (starts.count(t)) labels.insert(t);
        }
        for (auto [at, length] : spans) {
            if (labels.count(at)) line("L" + std::to_string(at) + ":");
            std::string text;
            if (length && isInstruction(code[at]) && instruction(code, at, length, labels, text)) {
                line("  " + text);
                continue;
            }
            size_t n = length ? length : code.size() - at;
            text = "  .bytes";
            for (size_t i = 0; i < n; ++i) text += " " + hexByte(code[at + i]);
            line(text);
        }
        if (labels.count(code.size())) line("L" + std::to_string(code.size()) + ":");
        auto point = [&](uint32_t p) { return labels.count(p) ? "L" + std::to_string(p) : std::to_string(p); };
        for (const AbcException& e : b.exceptions) {
            std::string text = "  .try " + point(e.from) + " " + point(e.to) + " " + point(e.target);
            if (e.type) text += " type=" + multinameRef(e.type);
            if (e.name) text += " name=" + multinameRef(e.name);
            line(text);
        }
        traits(b.traits, "");
        line(".end");
    }

    const AbcBuilder& m_abc;
    std::string m_out;
    std::map<std::string, uint32_t> m_strings;
    std::map<int32_t, uint32_t> m_ints;
    std::map<uint32_t, uint32_t> m_uints;
    std::map<uint64_t, uint32_t> m_doubles;
    std::map<AbcMultiname, uint32_t> m_multinames;
};

}  // namespace

std::string listAbc(const AbcBuilder& abc) { return Lister(abc).run(); }

std::string disassemble(const uint8_t* data, size_t size) {
    AbcBuilder abc;
    std::string error = readAbc(data, size, abc);
    std::string out = listAbc(abc);
    if (!error.empty()) {
        out += "; error: " + error + "\n";
    } else if (abc.bytes() != std::vector<uint8_t>(data, data + size)) {
        out += "; note: the file's encoding is not the one this listing assembles into\n";
    }
    return out;
}
