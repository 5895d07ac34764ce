#pragma once
// Fills a pool from a file the ABC writer made, as the loader would but without validating:
// string positions, the number pools, namespaces (public ones at the pool's API version),
// namespace sets, multiname and metadata offsets, method records and their bodies. Types are
// left to the caller. For tests and fuzz targets that link zscabc.

#include <cstring>
#include <string>

#include "vm/core/AbcPool.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Namespace.h"
#include "vm/core/ZvmCore.h"
#include "zsc/abc/AbcBuilder.h"

inline uint32_t abcNamespaceKind(uint8_t abcKind) {
    switch (abcKind) {
    case kNsProtected: return static_cast<uint32_t>(NamespaceKind::Protected);
    case kNsPackageInternal: return static_cast<uint32_t>(NamespaceKind::PackageInternal);
    case kNsPrivate: return static_cast<uint32_t>(NamespaceKind::Private);
    case kNsExplicit: return static_cast<uint32_t>(NamespaceKind::Explicit);
    case kNsStaticProtected: return static_cast<uint32_t>(NamespaceKind::StaticProtected);
    default: return static_cast<uint32_t>(NamespaceKind::Public);
    }
}

// The path of element i of a pool or record list ("method[3]").
inline std::string abcFieldAt(const char* what, size_t i) { return std::string(what) + "[" + std::to_string(i) + "]"; }

inline void fillPoolFromFile(ZvmCore* core, AbcPool* pool, const AbcBuilder& b, const AbcFields& fields) {
    auto offset = [&](const std::string& path) { return static_cast<uint32_t>(fields.offsetOf(path)); };
    pool->initStrings(static_cast<uint32_t>(b.strings().size() + 1));
    for (size_t i = 1; i <= b.strings().size(); ++i) {
        pool->setStringPosition(static_cast<uint32_t>(i), offset(abcFieldAt("string", i) + ".length"));
    }
    pool->ints().add(0);
    for (int32_t v : b.ints()) pool->ints().add(v);
    pool->uints().add(0);
    for (uint32_t v : b.uints()) pool->uints().add(v);
    pool->doubles().add(kUndefinedAtom);
    for (uint64_t bits : b.doubleBits()) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        pool->doubles().add(core->doubleToAtom(d));
    }
    pool->namespaces().add(nullptr);
    for (auto [kind, uri] : b.namespaces()) {
        pool->namespaces().add(
            core->newNamespaceForApi(pool->getString(uri), abcNamespaceKind(kind), pool->apiVersion()));
    }
    pool->namespaceSets().add(nullptr);
    for (const auto& members : b.nsSets()) {
        NamespaceSet* set = NamespaceSet::create(core->gc(), static_cast<uint32_t>(members.size()));
        for (size_t j = 0; j < members.size(); ++j)
            set->set(static_cast<uint32_t>(j), pool->namespaces().get(members[j]));
        pool->namespaceSets().add(set);
    }
    pool->multinameOffsets().add(0);
    for (size_t i = 1; i <= b.multinames().size(); ++i) {
        pool->multinameOffsets().add(offset(abcFieldAt("multiname", i) + ".kind"));
    }
    for (size_t i = 0; i < b.methodCount(); ++i) {
        const AbcMethod& m = b.methodAt(static_cast<uint32_t>(i));
        auto flags = static_cast<uint8_t>(m.flags | (m.optional.empty() ? 0 : kMethodHasOptional));
        const uint8_t* record = pool->abcStart() + offset(abcFieldAt("method", i) + ".params");
        pool->methods().add(new (core->gc(), zvm::kGCZero) MethodInfo(static_cast<int32_t>(i), pool, record, flags));
    }
    for (size_t i = 0; i < b.bodyCount(); ++i) {
        MethodInfo* info = pool->methods().get(b.bodyAt(static_cast<uint32_t>(i)).method);
        info->setBodyPos(pool->abcStart() + offset(abcFieldAt("body", i) + ".maxstack"));
    }
    for (size_t i = 0; i < b.metadataCount(); ++i)
        pool->metadataOffsets().add(offset(abcFieldAt("metadata", i) + ".name"));
}
