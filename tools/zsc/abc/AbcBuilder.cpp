#include "zsc/abc/AbcBuilder.h"

#include "zsc/abc/BodyLimits.h"

#include <algorithm>
#include <cstring>

namespace {

template <typename Map, typename Key, typename Vector, typename Value>
uint32_t append(Map& index, const Key& key, Vector& pool, Value value) {
    pool.push_back(std::move(value));
    uint32_t at = uint32_t(pool.size());
    index.emplace(key, at);  // the first entry of a value is the one lookups give
    return at;
}

template <typename Map, typename Key>
std::optional<uint32_t> find(const Map& index, const Key& key) {
    auto it = index.find(key);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string at(const char* pool, size_t i) { return std::string(pool) + "[" + std::to_string(i) + "]"; }

}  // namespace

AbcTrait AbcTrait::slot(uint32_t name, uint32_t type, AbcValue value, uint32_t id) {
    AbcTrait t;
    t.name = name;
    t.kind = kTraitSlot;
    t.type = type;
    t.value = value;
    t.id = id;
    return t;
}

AbcTrait AbcTrait::constant(uint32_t name, uint32_t type, AbcValue value, uint32_t id) {
    AbcTrait t = slot(name, type, value, id);
    t.kind = kTraitConst;
    return t;
}

AbcTrait AbcTrait::method(uint32_t name, uint32_t method, uint8_t kind, uint32_t dispatchId) {
    AbcTrait t;
    t.name = name;
    t.kind = kind;
    t.index = method;
    t.id = dispatchId;
    return t;
}

AbcTrait AbcTrait::klass(uint32_t name, uint32_t classIndex, uint32_t slotId) {
    AbcTrait t;
    t.name = name;
    t.kind = kTraitClass;
    t.index = classIndex;
    t.id = slotId;
    return t;
}

void AbcBuilder::setVersion(uint16_t major, uint16_t minor) {
    m_major = major;
    m_minor = minor;
}

uint32_t AbcBuilder::intValue(int32_t value) {
    if (auto i = find(m_intIndex, value)) return *i;
    return addInt(value);
}
uint32_t AbcBuilder::uintValue(uint32_t value) {
    if (auto i = find(m_uintIndex, value)) return *i;
    return addUInt(value);
}
uint32_t AbcBuilder::doubleValue(double value) {
    if (auto i = find(m_doubleIndex, bitsOf(value))) return *i;
    return addDouble(value);
}
uint32_t AbcBuilder::string(std::string_view text) {
    if (auto i = find(m_stringIndex, text)) return *i;
    return addString(text);
}
uint32_t AbcBuilder::ns(uint8_t kind, std::string_view uri) { return nsWithUriIndex(kind, string(uri)); }
uint32_t AbcBuilder::nsWithUriIndex(uint8_t kind, uint32_t uriIndex) {
    if (auto i = find(m_namespaceIndex, std::make_pair(kind, uriIndex))) return *i;
    return addNamespace(kind, uriIndex);
}
uint32_t AbcBuilder::nsSet(const std::vector<uint32_t>& namespaces) {
    if (auto i = find(m_nsSetIndex, namespaces)) return *i;
    return addNsSet(namespaces);
}
uint32_t AbcBuilder::multiname(const AbcMultiname& name) {
    if (auto i = find(m_multinameIndex, name)) return *i;
    return addMultiname(name);
}
uint32_t AbcBuilder::qname(uint32_t ns, std::string_view name) {
    AbcMultiname m;
    m.kind = kMnQName;
    m.ns = ns;
    m.name = string(name);
    return multiname(m);
}
uint32_t AbcBuilder::publicName(std::string_view name) { return qname(ns(kNsPackage, ""), name); }
uint32_t AbcBuilder::typeName(uint32_t base, uint32_t param) {
    AbcMultiname m;
    m.kind = kMnTypeName;
    m.base = base;
    m.params = {param};
    return multiname(m);
}

uint32_t AbcBuilder::addInt(int32_t value) { return append(m_intIndex, value, m_ints, value); }
uint32_t AbcBuilder::addUInt(uint32_t value) { return append(m_uintIndex, value, m_uints, value); }
uint32_t AbcBuilder::addDouble(double value) { return addDoubleBits(bitsOf(value)); }
uint32_t AbcBuilder::addDoubleBits(uint64_t bits) { return append(m_doubleIndex, bits, m_doubles, bits); }
uint32_t AbcBuilder::addString(std::string_view text) {
    return append(m_stringIndex, std::string(text), m_strings, std::string(text));
}
uint32_t AbcBuilder::addNamespace(uint8_t kind, uint32_t uriIndex) {
    auto key = std::make_pair(kind, uriIndex);
    return append(m_namespaceIndex, key, m_namespaces, key);
}
// The argument may be an entry of the pool itself: copy it before the pool grows.
uint32_t AbcBuilder::addNsSet(const std::vector<uint32_t>& namespaces) {
    std::vector<uint32_t> key = namespaces;
    return append(m_nsSetIndex, key, m_nsSets, key);
}
uint32_t AbcBuilder::addMultiname(const AbcMultiname& name) {
    AbcMultiname key = name;
    return append(m_multinameIndex, key, m_multinames, key);
}

uint32_t AbcBuilder::method(AbcMethod method) {
    m_methods.push_back(std::move(method));
    return uint32_t(m_methods.size() - 1);
}
uint32_t AbcBuilder::metadata(AbcMetadata metadata) {
    m_metadata.push_back(std::move(metadata));
    return uint32_t(m_metadata.size() - 1);
}
uint32_t AbcBuilder::addClass(AbcInstance instance, AbcClass klass) {
    m_instances.push_back(std::move(instance));
    m_classes.push_back(std::move(klass));
    return uint32_t(m_instances.size() - 1);
}
uint32_t AbcBuilder::script(AbcScript script) {
    m_scripts.push_back(std::move(script));
    return uint32_t(m_scripts.size() - 1);
}
void AbcBuilder::body(AbcBody body) { m_bodies.push_back(std::move(body)); }

void AbcBuilder::completeBody(AbcBody& body) const {
    if (body.maxStack && body.localCount && body.maxScopeDepth) return;
    BodyLimits limits = computeBodyLimits(body.code, body.exceptions, [this](uint32_t index) -> uint32_t {
        if (index == 0 || index > m_multinames.size()) return 0;
        return multinameRuntimeParts(m_multinames[index - 1].kind);
    });
    if (!body.maxStack) body.maxStack = limits.maxStack;
    if (!body.maxScopeDepth) body.maxScopeDepth = body.initScopeDepth + limits.scopeDepth;
    if (!body.localCount) {
        uint32_t locals = 1;  // the receiver
        if (body.method < m_methods.size()) {
            const AbcMethod& m = m_methods[body.method];
            locals += uint32_t(m.params.size());
            if (m.flags & (kMethodNeedArguments | kMethodNeedRest)) ++locals;
        }
        body.localCount = std::max(locals, limits.registers);
    }
}

void AbcBuilder::writeTraits(AbcFields& out, const std::string& owner, const std::vector<AbcTrait>& traits) const {
    out.add(owner + "trait.count", kEncU30, traits.size());
    for (size_t i = 0; i < traits.size(); ++i) {
        const AbcTrait& t = traits[i];
        const std::string p = owner + at("trait", i) + ".";
        uint8_t attributes = t.attributes | (t.metadata.empty() ? 0 : kTraitHasMetadata);
        out.add(p + "name", kEncU30, t.name);
        out.add(p + "kind", kEncU8, uint8_t((attributes & 0xF0) | (t.kind & 0x0F)));
        switch (t.kind) {
        case kTraitSlot:
        case kTraitConst:
            out.add(p + "slot", kEncU30, t.id);
            out.add(p + "type", kEncU30, t.type);
            out.add(p + "value", kEncU30, t.value.index);
            if (t.value.index != 0) out.add(p + "valuekind", kEncU8, t.value.kind);
            break;
        case kTraitMethod:
        case kTraitGetter:
        case kTraitSetter:
            out.add(p + "disp", kEncU30, t.id);
            out.add(p + "method", kEncU30, t.index);
            break;
        case kTraitClass:
            out.add(p + "slot", kEncU30, t.id);
            out.add(p + "class", kEncU30, t.index);
            break;
        case kTraitFunction:
            out.add(p + "slot", kEncU30, t.id);
            out.add(p + "function", kEncU30, t.index);
            break;
        default:
            break;  // kinds the format does not have: the kind byte alone
        }
        if (attributes & kTraitHasMetadata) {
            out.add(p + "metadata.count", kEncU30, t.metadata.size());
            for (size_t j = 0; j < t.metadata.size(); ++j) out.add(p + at("metadata", j), kEncU30, t.metadata[j]);
        }
    }
}

AbcFields AbcBuilder::fields() const {
    AbcFields out;
    out.add("minor", kEncU16, m_minor);
    out.add("major", kEncU16, m_major);

    // A pool's count includes the implicit entry 0; an empty pool is written as 0.
    auto count = [](size_t entries) { return entries ? entries + 1 : 0; };
    out.add("int.count", kEncU30, count(m_ints.size()));
    for (size_t i = 0; i < m_ints.size(); ++i) out.add(at("int", i + 1), kEncU30, uint32_t(m_ints[i]));
    out.add("uint.count", kEncU30, count(m_uints.size()));
    for (size_t i = 0; i < m_uints.size(); ++i) out.add(at("uint", i + 1), kEncU30, m_uints[i]);
    out.add("double.count", kEncU30, count(m_doubles.size()));
    for (size_t i = 0; i < m_doubles.size(); ++i) out.add(at("double", i + 1), kEncD64, m_doubles[i]);
    out.add("string.count", kEncU30, count(m_strings.size()));
    for (size_t i = 0; i < m_strings.size(); ++i) {
        const std::string p = at("string", i + 1);
        out.add(p + ".length", kEncU30, m_strings[i].size());
        out.addBytes(p + ".bytes", std::vector<uint8_t>(m_strings[i].begin(), m_strings[i].end()));
    }
    out.add("namespace.count", kEncU30, count(m_namespaces.size()));
    for (size_t i = 0; i < m_namespaces.size(); ++i) {
        const std::string p = at("namespace", i + 1);
        out.add(p + ".kind", kEncU8, m_namespaces[i].first);
        out.add(p + ".uri", kEncU30, m_namespaces[i].second);
    }
    out.add("nsset.count", kEncU30, count(m_nsSets.size()));
    for (size_t i = 0; i < m_nsSets.size(); ++i) {
        const std::string p = at("nsset", i + 1);
        out.add(p + ".count", kEncU30, m_nsSets[i].size());
        for (size_t j = 0; j < m_nsSets[i].size(); ++j) out.add(p + at(".ns", j), kEncU30, m_nsSets[i][j]);
    }
    out.add("multiname.count", kEncU30, count(m_multinames.size()));
    for (size_t i = 0; i < m_multinames.size(); ++i) {
        const AbcMultiname& m = m_multinames[i];
        const std::string p = at("multiname", i + 1) + ".";
        out.add(p + "kind", kEncU8, m.kind);
        switch (m.kind) {
        case kMnQName:
        case kMnQNameA:
            out.add(p + "ns", kEncU30, m.ns);
            out.add(p + "name", kEncU30, m.name);
            break;
        case kMnRTQName:
        case kMnRTQNameA:
            out.add(p + "name", kEncU30, m.name);
            break;
        case kMnMultiname:
        case kMnMultinameA:
            out.add(p + "name", kEncU30, m.name);
            out.add(p + "nsset", kEncU30, m.nsSet);
            break;
        case kMnMultinameL:
        case kMnMultinameLA:
            out.add(p + "nsset", kEncU30, m.nsSet);
            break;
        case kMnTypeName:
            out.add(p + "base", kEncU30, m.base);
            out.add(p + "params", kEncU30, m.params.size());
            for (size_t j = 0; j < m.params.size(); ++j) out.add(p + at("param", j), kEncU30, m.params[j]);
            break;
        default:
            break;  // run-time qualified late names, and kinds the format does not have
        }
    }

    out.add("method.count", kEncU30, m_methods.size());
    for (size_t i = 0; i < m_methods.size(); ++i) {
        const AbcMethod& m = m_methods[i];
        const std::string p = at("method", i) + ".";
        uint8_t flags = m.flags | (m.optional.empty() ? 0 : kMethodHasOptional) |
                        (m.paramNames.empty() ? 0 : kMethodHasParamNames);
        out.add(p + "params", kEncU30, m.params.size());
        out.add(p + "return", kEncU30, m.returnType);
        for (size_t j = 0; j < m.params.size(); ++j) out.add(p + at("param", j), kEncU30, m.params[j]);
        out.add(p + "name", kEncU30, m.name);
        out.add(p + "flags", kEncU8, flags);
        if (flags & kMethodHasOptional) {
            out.add(p + "optional.count", kEncU30, m.optional.size());
            for (size_t j = 0; j < m.optional.size(); ++j) {
                out.add(p + at("optional", j) + ".value", kEncU30, m.optional[j].index);
                out.add(p + at("optional", j) + ".kind", kEncU8, m.optional[j].kind);
            }
        }
        if (flags & kMethodHasParamNames) {
            // One name per parameter: a shorter list is padded with 0, a longer one kept as given.
            size_t names = std::max(m.params.size(), m.paramNames.size());
            for (size_t j = 0; j < names; ++j) {
                out.add(p + at("paramname", j), kEncU30, j < m.paramNames.size() ? m.paramNames[j] : 0);
            }
        }
    }

    out.add("metadata.count", kEncU30, m_metadata.size());
    for (size_t i = 0; i < m_metadata.size(); ++i) {
        const AbcMetadata& md = m_metadata[i];
        const std::string p = at("metadata", i) + ".";
        out.add(p + "name", kEncU30, md.name);
        out.add(p + "items", kEncU30, md.items.size());
        for (size_t j = 0; j < md.items.size(); ++j) out.add(p + at("key", j), kEncU30, md.items[j].first);
        for (size_t j = 0; j < md.items.size(); ++j) out.add(p + at("value", j), kEncU30, md.items[j].second);
    }

    out.add("class.count", kEncU30, m_instances.size());
    for (size_t i = 0; i < m_instances.size(); ++i) {
        const AbcInstance& c = m_instances[i];
        const std::string p = at("instance", i) + ".";
        uint8_t flags = c.flags | (c.protectedNs ? kInstanceProtectedNs : 0);
        out.add(p + "name", kEncU30, c.name);
        out.add(p + "base", kEncU30, c.base);
        out.add(p + "flags", kEncU8, flags);
        if (flags & kInstanceProtectedNs) out.add(p + "protected", kEncU30, c.protectedNs);
        out.add(p + "interfaces", kEncU30, c.interfaces.size());
        for (size_t j = 0; j < c.interfaces.size(); ++j) out.add(p + at("interface", j), kEncU30, c.interfaces[j]);
        out.add(p + "init", kEncU30, c.init);
        writeTraits(out, p, c.traits);
    }
    for (size_t i = 0; i < m_classes.size(); ++i) {
        const std::string p = at("class", i) + ".";
        out.add(p + "init", kEncU30, m_classes[i].init);
        writeTraits(out, p, m_classes[i].traits);
    }

    out.add("script.count", kEncU30, m_scripts.size());
    for (size_t i = 0; i < m_scripts.size(); ++i) {
        const std::string p = at("script", i) + ".";
        out.add(p + "init", kEncU30, m_scripts[i].init);
        writeTraits(out, p, m_scripts[i].traits);
    }

    out.add("body.count", kEncU30, m_bodies.size());
    for (size_t i = 0; i < m_bodies.size(); ++i) {
        AbcBody b = m_bodies[i];
        completeBody(b);
        const std::string p = at("body", i) + ".";
        out.add(p + "method", kEncU30, b.method);
        out.add(p + "maxstack", kEncU30, *b.maxStack);
        out.add(p + "locals", kEncU30, *b.localCount);
        out.add(p + "scope", kEncU30, b.initScopeDepth);
        out.add(p + "maxscope", kEncU30, *b.maxScopeDepth);
        out.add(p + "code.length", kEncU30, b.code.size());
        out.addBytes(p + "code", b.code);
        out.add(p + "exception.count", kEncU30, b.exceptions.size());
        for (size_t j = 0; j < b.exceptions.size(); ++j) {
            const AbcException& e = b.exceptions[j];
            const std::string q = p + at("exception", j) + ".";
            out.add(q + "from", kEncU30, e.from);
            out.add(q + "to", kEncU30, e.to);
            out.add(q + "target", kEncU30, e.target);
            out.add(q + "type", kEncU30, e.type);
            out.add(q + "name", kEncU30, e.name);
        }
        writeTraits(out, p, b.traits);
    }
    return out;
}
