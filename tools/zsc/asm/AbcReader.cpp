#include "vm/opcodes/OperandDecoder.h"
#include "zsc/asm/Disassembler.h"

#include <cstring>

namespace {

struct ReadError {
    size_t offset;
    std::string what;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size, AbcBuilder& abc) : m_begin(data), m_p(data), m_end(data + size), m_abc(abc) {}

    void file() {
        uint16_t minor = u16(), major = u16();
        m_abc.setVersion(major, minor);
        uint32_t n = count(1);
        for (uint32_t i = 1; i < n; ++i) m_abc.addInt(int32_t(u30()));
        n = count(1);
        for (uint32_t i = 1; i < n; ++i) m_abc.addUInt(u30());
        n = count(8);
        for (uint32_t i = 1; i < n; ++i) {
            uint64_t bits = 0;
            for (int b = 0; b < 8; ++b) bits |= uint64_t(u8()) << (8 * b);
            m_abc.addDoubleBits(bits);
        }
        n = count(1);
        for (uint32_t i = 1; i < n; ++i) {
            uint32_t length = u30();
            need(length, "a string runs past the end");
            m_abc.addString(std::string(reinterpret_cast<const char*>(m_p), length));
            m_p += length;
        }
        n = count(2);
        for (uint32_t i = 1; i < n; ++i) {
            uint8_t kind = u8();
            m_abc.addNamespace(kind, u30());
        }
        n = count(1);
        for (uint32_t i = 1; i < n; ++i) m_abc.addNsSet(list());
        n = count(1);
        for (uint32_t i = 1; i < n; ++i) m_abc.addMultiname(multiname());

        n = u30();
        need(n, "the method count does not fit");
        for (uint32_t i = 0; i < n; ++i) m_abc.method(method());
        n = u30();
        need(n, "the metadata count does not fit");
        for (uint32_t i = 0; i < n; ++i) {
            AbcMetadata md;
            md.name = u30();
            uint32_t items = u30();
            need(uint64_t(items) * 2, "the metadata item count does not fit");
            md.items.resize(items);
            for (auto& item : md.items) item.first = u30();
            for (auto& item : md.items) item.second = u30();
            m_abc.metadata(md);
        }
        uint32_t classes = u30();
        need(classes, "the class count does not fit");
        std::vector<AbcInstance> instances(classes);
        for (AbcInstance& c : instances) {
            c.name = u30();
            c.base = u30();
            c.flags = u8();
            if (c.flags & kInstanceProtectedNs) c.protectedNs = u30();
            c.interfaces = list();
            c.init = u30();
            c.traits = traits();
        }
        for (AbcInstance& c : instances) {
            AbcClass k;
            k.init = u30();
            k.traits = traits();
            m_abc.addClass(std::move(c), std::move(k));
        }
        n = u30();
        need(n, "the script count does not fit");
        for (uint32_t i = 0; i < n; ++i) {
            AbcScript s;
            s.init = u30();
            s.traits = traits();
            m_abc.script(std::move(s));
        }
        n = u30();
        need(n, "the body count does not fit");
        for (uint32_t i = 0; i < n; ++i) m_abc.body(body());
    }

    size_t offset() const { return size_t(m_p - m_begin); }
    size_t left() const { return size_t(m_end - m_p); }

private:
    [[noreturn]] void fail(const std::string& what) const { throw ReadError{offset(), what}; }
    void need(uint64_t bytes, const char* what) const {
        if (bytes > left()) fail(what);
    }
    uint8_t u8() {
        need(1, "the file ends inside a field");
        return *m_p++;
    }
    uint16_t u16() {
        uint16_t lo = u8();
        return uint16_t(lo | u8() << 8);
    }
    uint32_t u30() {
        uint32_t v;
        if (!readU30(&m_p, m_end, &v)) fail("the file ends inside a u30");
        return v;
    }
    // A pool count: entries 1 to n-1, each at least `entryBytes` long.
    uint32_t count(uint32_t entryBytes) {
        uint32_t n = u30();
        if (n > 1) need(uint64_t(n - 1) * entryBytes, "a pool count does not fit");
        return n;
    }
    std::vector<uint32_t> list() {
        uint32_t n = u30();
        need(n, "a count does not fit");
        std::vector<uint32_t> out(n);
        for (uint32_t& v : out) v = u30();
        return out;
    }
    AbcMultiname multiname() {
        AbcMultiname m;
        m.kind = u8();
        switch (m.kind) {
        case kMnQName:
        case kMnQNameA:
            m.ns = u30();
            m.name = u30();
            break;
        case kMnRTQName:
        case kMnRTQNameA:
            m.name = u30();
            break;
        case kMnRTQNameL:
        case kMnRTQNameLA:
            break;
        case kMnMultiname:
        case kMnMultinameA:
            m.name = u30();
            m.nsSet = u30();
            break;
        case kMnMultinameL:
        case kMnMultinameLA:
            m.nsSet = u30();
            break;
        case kMnTypeName:
            m.base = u30();
            m.params = list();
            break;
        default:
            --m_p;
            fail("multiname kind " + std::to_string(m.kind) + " has no layout");
        }
        return m;
    }
    AbcMethod method() {
        AbcMethod m;
        uint32_t params = u30();
        need(params, "the parameter count does not fit");
        m.returnType = u30();
        m.params.resize(params);
        for (uint32_t& p : m.params) p = u30();
        m.name = u30();
        m.flags = u8();
        if (m.flags & kMethodHasOptional) {
            uint32_t n = u30();
            need(uint64_t(n) * 2, "the optional count does not fit");
            m.optional.resize(n);
            for (AbcValue& v : m.optional) {
                v.index = u30();
                v.kind = u8();
            }
        }
        if (m.flags & kMethodHasParamNames) {
            m.paramNames.resize(params);
            for (uint32_t& p : m.paramNames) p = u30();
        }
        return m;
    }
    std::vector<AbcTrait> traits() {
        uint32_t n = u30();
        need(uint64_t(n) * 2, "the trait count does not fit");
        std::vector<AbcTrait> out(n);
        for (AbcTrait& t : out) {
            t.name = u30();
            uint8_t kind = u8();
            t.kind = kind & 0x0F;
            t.attributes = kind & 0xF0;
            switch (t.kind) {
            case kTraitSlot:
            case kTraitConst:
                t.id = u30();
                t.type = u30();
                t.value.index = u30();
                if (t.value.index) t.value.kind = u8();
                break;
            case kTraitMethod:
            case kTraitGetter:
            case kTraitSetter:
            case kTraitClass:
            case kTraitFunction:
                t.id = u30();
                t.index = u30();
                break;
            default:
                --m_p;
                fail("trait kind " + std::to_string(t.kind) + " has no layout");
            }
            if (t.attributes & kTraitHasMetadata) t.metadata = list();
        }
        return out;
    }
    AbcBody body() {
        AbcBody b;
        b.method = u30();
        b.maxStack = u30();
        b.localCount = u30();
        b.initScopeDepth = u30();
        b.maxScopeDepth = u30();
        uint32_t length = u30();
        need(length, "the code runs past the end");
        b.code.assign(m_p, m_p + length);
        m_p += length;
        uint32_t n = u30();
        need(uint64_t(n) * 5, "the exception count does not fit");
        b.exceptions.resize(n);
        for (AbcException& e : b.exceptions) {
            e.from = u30();
            e.to = u30();
            e.target = u30();
            e.type = u30();
            e.name = u30();
        }
        b.traits = traits();
        return b;
    }

    const uint8_t* m_begin;
    const uint8_t* m_p;
    const uint8_t* m_end;
    AbcBuilder& m_abc;
};

}  // namespace

std::string readAbc(const uint8_t* data, size_t size, AbcBuilder& builder) {
    Reader reader(data, size, builder);
    try {
        reader.file();
    } catch (const ReadError& e) {
        return "offset " + std::to_string(e.offset) + ": " + e.what;
    }
    if (reader.left()) return "offset " + std::to_string(reader.offset()) + ": " + std::to_string(reader.left()) + " bytes after the last body";
    return "";
}
