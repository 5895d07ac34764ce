#pragma once

// Writes ABC files: the constant pools (each entry once: asking again for a value gives the
// index it already has), method, metadata, instance, class and script records with every trait
// form, and method bodies with exception tables and activation traits. A body's maximum stack,
// register count and maximum scope depth are computed from its code unless they are given. The
// same calls give the same bytes. `fields()` gives the file as named fields for raw edits.

#include "zsc/abc/AbcConstants.h"
#include "zsc/abc/AbcFields.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// A constant value: index 0 is no value (a slot without one; the kind byte is then not written).
struct AbcValue {
    uint32_t index = 0;
    uint8_t kind = kValueUndefined;
    bool operator==(const AbcValue&) const = default;
};

struct AbcMultiname {
    uint8_t kind = kMnQName;
    uint32_t ns = 0;                // namespace index (qualified names)
    uint32_t name = 0;              // string index
    uint32_t nsSet = 0;             // namespace-set index
    uint32_t base = 0;              // parameterised type name: base multiname
    std::vector<uint32_t> params;   // parameterised type name: parameter multinames
    auto key() const { return std::tie(kind, ns, name, nsSet, base, params); }
    bool operator<(const AbcMultiname& o) const { return key() < o.key(); }
    bool operator==(const AbcMultiname& o) const { return key() == o.key(); }
};

struct AbcTrait {
    uint32_t name = 0;        // multiname index
    uint8_t kind = kTraitSlot;
    uint8_t attributes = 0;   // kTraitFinal, kTraitOverride; kTraitHasMetadata is added with metadata
    uint32_t id = 0;          // slot id or dispatch id
    uint32_t type = 0;        // slot and constant: type multiname
    AbcValue value;           // slot and constant
    uint32_t index = 0;       // method index, class index (class traits), function method
    std::vector<uint32_t> metadata;

    static AbcTrait slot(uint32_t name, uint32_t type = 0, AbcValue value = {}, uint32_t id = 0);
    static AbcTrait constant(uint32_t name, uint32_t type = 0, AbcValue value = {}, uint32_t id = 0);
    static AbcTrait method(uint32_t name, uint32_t method, uint8_t kind = kTraitMethod, uint32_t dispatchId = 0);
    static AbcTrait klass(uint32_t name, uint32_t classIndex, uint32_t slotId = 0);
};

struct AbcMethod {
    std::vector<uint32_t> params;  // type multinames, 0 for any
    uint32_t returnType = 0;
    uint32_t name = 0;             // string index
    uint8_t flags = 0;             // kMethodHasOptional and kMethodHasParamNames are added with their lists
    std::vector<AbcValue> optional;
    std::vector<uint32_t> paramNames;
};

struct AbcMetadata {
    uint32_t name = 0;
    std::vector<std::pair<uint32_t, uint32_t>> items;  // key and value string indices
};

struct AbcInstance {
    uint32_t name = 0;
    uint32_t base = 0;
    uint8_t flags = 0;         // kInstanceProtectedNs is added when protectedNs is not 0
    uint32_t protectedNs = 0;
    std::vector<uint32_t> interfaces;
    uint32_t init = 0;
    std::vector<AbcTrait> traits;
};

struct AbcClass {
    uint32_t init = 0;
    std::vector<AbcTrait> traits;
};

struct AbcScript {
    uint32_t init = 0;
    std::vector<AbcTrait> traits;
};

struct AbcException {
    uint32_t from = 0, to = 0, target = 0;
    uint32_t type = 0;  // multiname, 0 catches everything
    uint32_t name = 0;  // multiname of the catch variable
};

struct AbcBody {
    uint32_t method = 0;
    std::optional<uint32_t> maxStack, localCount, maxScopeDepth;  // computed when not given
    uint32_t initScopeDepth = 0;
    std::vector<uint8_t> code;
    std::vector<AbcException> exceptions;
    std::vector<AbcTrait> traits;  // the activation type
};

class AbcBuilder {
public:
    void setVersion(uint16_t major, uint16_t minor);

    // Pool entries, deduplicated: the index the value already has, else a new entry.
    uint32_t intValue(int32_t value);
    uint32_t uintValue(uint32_t value);
    uint32_t doubleValue(double value);  // by bit pattern: each NaN and -0 are their own entries
    uint32_t string(std::string_view text);
    uint32_t ns(uint8_t kind, std::string_view uri);
    uint32_t nsWithUriIndex(uint8_t kind, uint32_t uriIndex);
    uint32_t nsSet(const std::vector<uint32_t>& namespaces);
    uint32_t multiname(const AbcMultiname& name);
    uint32_t qname(uint32_t ns, std::string_view name);
    uint32_t publicName(std::string_view name);  // in the public package namespace ""
    uint32_t typeName(uint32_t base, uint32_t param);

    // Pool entries that are always new (two private namespaces with one URI, a raw pool).
    uint32_t addInt(int32_t value);
    uint32_t addUInt(uint32_t value);
    uint32_t addDouble(double value);
    uint32_t addDoubleBits(uint64_t bits);
    uint32_t addString(std::string_view text);
    uint32_t addNamespace(uint8_t kind, uint32_t uriIndex);
    uint32_t addNsSet(const std::vector<uint32_t>& namespaces);
    uint32_t addMultiname(const AbcMultiname& name);

    // Constant values for optional parameters and slots.
    AbcValue intConstant(int32_t v) { return {intValue(v), kValueInt}; }
    AbcValue uintConstant(uint32_t v) { return {uintValue(v), kValueUInt}; }
    AbcValue doubleConstant(double v) { return {doubleValue(v), kValueDouble}; }
    AbcValue stringConstant(std::string_view v) { return {string(v), kValueUtf8}; }
    static AbcValue trueConstant() { return {kValueTrue, kValueTrue}; }
    static AbcValue falseConstant() { return {kValueFalse, kValueFalse}; }
    static AbcValue nullConstant() { return {kValueNull, kValueNull}; }
    static AbcValue undefinedConstant() { return {0, kValueUndefined}; }
    AbcValue namespaceConstant(uint32_t ns) { return {ns, m_namespaces.at(ns - 1).first}; }

    // Records, numbered in the order they are added.
    uint32_t method(AbcMethod method);
    uint32_t metadata(AbcMetadata metadata);
    uint32_t addClass(AbcInstance instance, AbcClass klass);  // the class index
    uint32_t script(AbcScript script);
    void body(AbcBody body);

    AbcMethod& methodAt(uint32_t index) { return m_methods.at(index); }
    AbcInstance& instanceAt(uint32_t index) { return m_instances.at(index); }
    AbcClass& classAt(uint32_t index) { return m_classes.at(index); }
    AbcScript& scriptAt(uint32_t index) { return m_scripts.at(index); }
    AbcBody& bodyAt(uint32_t index) { return m_bodies.at(index); }
    const AbcMethod& methodAt(uint32_t index) const { return m_methods.at(index); }
    const AbcInstance& instanceAt(uint32_t index) const { return m_instances.at(index); }
    const AbcClass& classAt(uint32_t index) const { return m_classes.at(index); }
    const AbcScript& scriptAt(uint32_t index) const { return m_scripts.at(index); }
    const AbcBody& bodyAt(uint32_t index) const { return m_bodies.at(index); }
    uint16_t major() const { return m_major; }
    uint16_t minor() const { return m_minor; }

    // Pools, without their implicit entry 0 (pool index i is element i - 1).
    const std::vector<int32_t>& ints() const { return m_ints; }
    const std::vector<uint32_t>& uints() const { return m_uints; }
    const std::vector<uint64_t>& doubleBits() const { return m_doubles; }
    const std::vector<std::string>& strings() const { return m_strings; }
    const std::vector<std::pair<uint8_t, uint32_t>>& namespaces() const { return m_namespaces; }
    const std::vector<std::vector<uint32_t>>& nsSets() const { return m_nsSets; }
    const std::vector<AbcMultiname>& multinames() const { return m_multinames; }
    size_t methodCount() const { return m_methods.size(); }
    size_t classCount() const { return m_instances.size(); }
    size_t metadataCount() const { return m_metadata.size(); }
    size_t scriptCount() const { return m_scripts.size(); }
    size_t bodyCount() const { return m_bodies.size(); }
    const AbcMetadata& metadataAt(uint32_t index) const { return m_metadata.at(index); }

    // The limits a body gets when they are not given.
    void completeBody(AbcBody& body) const;

    AbcFields fields() const;
    std::vector<uint8_t> bytes() const { return fields().bytes(); }

private:
    void writeTraits(AbcFields& out, const std::string& owner, const std::vector<AbcTrait>& traits) const;

    uint16_t m_major = kAbcMajor46, m_minor = kAbcMinor46;
    std::vector<int32_t> m_ints;
    std::vector<uint32_t> m_uints;
    std::vector<uint64_t> m_doubles;
    std::vector<std::string> m_strings;
    std::vector<std::pair<uint8_t, uint32_t>> m_namespaces;
    std::vector<std::vector<uint32_t>> m_nsSets;
    std::vector<AbcMultiname> m_multinames;
    std::map<int32_t, uint32_t> m_intIndex;
    std::map<uint32_t, uint32_t> m_uintIndex;
    std::map<uint64_t, uint32_t> m_doubleIndex;
    std::map<std::string, uint32_t, std::less<>> m_stringIndex;
    std::map<std::pair<uint8_t, uint32_t>, uint32_t> m_namespaceIndex;
    std::map<std::vector<uint32_t>, uint32_t> m_nsSetIndex;
    std::map<AbcMultiname, uint32_t> m_multinameIndex;

    std::vector<AbcMethod> m_methods;
    std::vector<AbcMetadata> m_metadata;
    std::vector<AbcInstance> m_instances;
    std::vector<AbcClass> m_classes;
    std::vector<AbcScript> m_scripts;
    std::vector<AbcBody> m_bodies;
};
