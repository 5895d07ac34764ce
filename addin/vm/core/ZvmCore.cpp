#include "vm/core/ZvmCore.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcTypeModel.h"
#include "vm/core/DefinitionExporter.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/ExecutionManager.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/KeepAliveCache.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/FixedMalloc.h"
#include "vm/memory/FixedObject.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/GCWeakRef.h"
#include "vm/memory/SystemAlloc.h"
#include "vm/memory/VMPlatform.h"

namespace {

constexpr uint32_t kBindingsCacheLimit = 32;
constexpr uint32_t kMetadataCacheLimit = 1;
constexpr uint32_t kSignatureCacheLimit = 32;

uint8_t gRandomPool[ZvmCore::kRandomPoolBytes];

zvm::FixedMalloc* objectSlice() { return zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kObjectSlice); }

bool unmarked(zvm::GC* gc, const void* object) { return (*gc->markByte(object) & (zvm::kMark | zvm::kQueued)) == 0; }

}  // namespace

// One loaded pool, held weakly: the record outlives the pool and tells it when it dies.
struct ZvmCore::LivePoolRoot : zvm::GCRoot {
    explicit LivePoolRoot(zvm::GC* gc) : zvm::GCRoot(gc) {}
    zvm::GCWeakRef* pool = nullptr;
    LivePoolRoot* next = nullptr;
};

ZvmCore* coreOf(zvm::GC* gc) { return static_cast<ZvmCore*>(gc->engine()); }

void* ZvmCore::operator new(size_t size) {
    zvm::FixedMalloc* slice = objectSlice();
    void* memory = slice->alloc(size, zvm::FixedMalloc::kZero);
    // The root of the engine's base finds the whole object through this record.
    slice->setConstruction(memory, size);
    return memory;
}

void ZvmCore::operator delete(void* memory) {
    zvm::FixedMalloc* slice = objectSlice();
    slice->clearConstruction(memory);
    slice->free(memory);
}

ZvmCore::ZvmCore(zvm::GC* gc, uint32_t apiVersionSeries)
    : zvm::GCRoot(gc), m_gc(gc), m_apiVersionSeries(apiVersionSeries), m_apiVersionSeriesMask(1u << apiVersionSeries),
      m_gcCallback(gc) {
    // An engine outside the object slice (on the stack, inside another object) covers itself.
    if (size() == 0) set(this, sizeof(ZvmCore));
    objectSlice()->clearConstruction(this);
    m_gcCallback.core = this;

    m_bindingCache = new (gc) KeepAliveCache(kBindingsCacheLimit, gc);
    m_metadataCache = new (gc) KeepAliveCache(kMetadataCacheLimit, gc);
    m_methodCache = new (gc) KeepAliveCache(kSignatureCacheLimit, gc);
    m_versionedURIs = new (gc) HeapHashTable(4);
    m_definitionExporter = new (gc) DefinitionExporter(this);
    m_domainEnvs = new (gc, zvm::kGCZero) LiveDomainEnvs(gc);
    // The collector knows its engine, so that anything it allocated leads here.
    gc->setEngine(this);
    if (gc->engineHooks() == nullptr) gc->setEngineHooks(this);

    m_stringTable = newTable(static_cast<uint32_t>(m_stringCapacity), false);
    m_namespaceTable = newTable(m_namespaceCapacity, false);

    // Number text reads the default flags, so they exist before any string does.
    m_constants[kDefaultCompatSlot] =
        reinterpret_cast<uintptr_t>(ZvmCore::newCompatFlags(CompatFlags::kDefaultVersion));
    initConstants();

    m_emptyArray = gc->alloc(sizeof(uintptr_t), zvm::kGCZero);
    m_versionedURIs->table().add(emptyString()->toAtom(), kTrueAtom);

    NamespaceSet* set = NamespaceSet::create(gc, kApiVersionCount);
    for (int32_t i = 0; i < kApiVersionCount; ++i) {
        set->set(static_cast<uint32_t>(i),
                 internNamespace(newNamespaceWithPrefixRule(emptyString(), 0, apiVersion(i))));
    }
    m_constants[kPublicNamespacesSlot] = reinterpret_cast<uintptr_t>(set);
}

ZvmCore::~ZvmCore() {
    if (m_typeModel != nullptr) m_typeModel->engineGone(this);
    m_typeModel = nullptr;
    flushCaches();
    m_bindingCache = m_metadataCache = m_methodCache = nullptr;
    delete m_executionManager;
    m_executionManager = nullptr;
    m_definitionExporter = nullptr;
    m_domainEnvs = nullptr;

    uintptr_t* strings = m_stringTable;
    uint32_t stringSlots = static_cast<uint32_t>(m_stringCapacity);
    m_stringTable = nullptr;
    m_stringCapacity = 0;
    releaseTable(strings, stringSlots);
    if (m_gc->engine() == this) m_gc->setEngine(nullptr);
    if (m_gc->engineHooks() == this) m_gc->setEngineHooks(nullptr);
    uintptr_t* namespaces = m_namespaceTable;
    uint32_t namespaceSlots = m_namespaceCapacity;
    m_namespaceTable = nullptr;
    m_namespaceCapacity = 0;
    releaseTable(namespaces, namespaceSlots);

    while (LivePoolRoot* record = m_livePools) {
        m_livePools = record->next;
        zvm::deleteFixedObject(record);
    }
    releaseConstants();
    for (int i = 0; i < RegExpCache::kEntries; ++i) m_regexpCache.entry(i).clear();
    setIsolateRef(nullptr);
    m_emptyArray = nullptr;
    m_gcCallback.core = nullptr;
}

uintptr_t* ZvmCore::newTable(uint32_t slots, bool mayFail) {
    if (slots >= kMaxTableCapacity) zvm::GCHeap::signalObjectTooLarge();
    size_t bytes = (static_cast<size_t>(slots) + 1) * sizeof(uintptr_t);
    auto* memory = static_cast<uintptr_t*>(
        zvm::systemAlloc(bytes, zvm::kSystemAllocZero | (mayFail ? zvm::kSystemAllocMayFail : 0)));
    if (memory == nullptr) return nullptr;
    memory[0] = slots;
    return memory + 1;
}

void ZvmCore::releaseTable(uintptr_t* table, uint32_t slots) {
    if (table == nullptr) return;
    for (uint32_t i = 0; i < slots; ++i) {
        if (table[i] > kTombstone) reinterpret_cast<zvm::RCObject*>(table[i])->decrementRef();
    }
    zvm::systemFree(table - 1);
}

WeakRefList<DomainEnv>& ZvmCore::domainEnvs() const { return m_domainEnvs->envs(); }

int32_t ZvmCore::getIsolateId() const {
    assert(m_isolateRef != nullptr);
    return m_isolateId;
}

void ZvmCore::setIsolateRef(FixedHeapRCObject* isolate, int32_t isolateId) {
    if (isolate != nullptr) isolate->incRef();
    m_isolateRefLock.lock();
    m_isolateId = isolate != nullptr ? isolateId : 0;
    FixedHeapRCObject* old = m_isolateRef;
    m_isolateRef = isolate;
    m_isolateRefLock.unlock();
    // The last reference may destroy the isolate: outside the lock.
    if (old != nullptr) old->decRef();
}

FixedHeapRCObject* ZvmCore::acquireIsolateRef() const {
    m_isolateRefLock.lock();
    FixedHeapRCObject* isolate = m_isolateRef;
    if (isolate != nullptr) isolate->incRef();
    m_isolateRefLock.unlock();
    return isolate;
}

void ZvmCore::coverHostFields(size_t totalSize) {
    const void* start = nullptr;
    size_t size = 0;
    if (!objectSlice()->findBeginningAndSize(this, start, size)) set(this, totalSize);
}

ZvmCore* ZvmCore::getActiveCore() {
    zvm::GC* gc = zvm::GCThreadScope::current();
    return gc != nullptr ? coreOf(gc) : nullptr;
}

void ZvmCore::initRandomPool() {
    // Once per process: keys taken from the pool must stay valid, and engines made on several
    // threads at once each ask for it.
    static std::once_flag filled;
    std::call_once(filled, [] {
        if (!zvm::Platform::getRandomBytes(gRandomPool, sizeof gRandomPool)) {
            std::fputs("error: the random device gave too few bytes\n", stderr);
            std::abort();
        }
    });
}

const uint8_t* ZvmCore::randomPool() { return gRandomPool; }

ExecutionManager* ZvmCore::createExecutionManager() { return new ExecutionManager(this); }

void ZvmCore::setExecutionManager(ExecutionManager* manager) {
    if (manager == m_executionManager) return;
    delete m_executionManager;
    m_executionManager = manager;
}

void ZvmCore::setBuiltinType(int32_t slot, Traits* traits) {
    assert(slot >= kFirstTypeSlot && slot <= kLastTypeSlot);
    m_constants[slot] = reinterpret_cast<uintptr_t>(traits);
}

void ZvmCore::setCacheSizes(uint16_t bindings, uint16_t metadata, uint16_t signatures) {
    m_bindingCache->setLimit(bindings);
    m_metadataCache->setLimit(metadata);
    m_methodCache->setLimit(signatures);
}

void ZvmCore::flushCaches() {
    flushBindingCaches();
    if (m_methodCache != nullptr) m_methodCache->flush();
}

void ZvmCore::flushBindingCaches() {
    if (m_bindingCache != nullptr) m_bindingCache->flush();
    if (m_metadataCache != nullptr) m_metadataCache->flush();
}

void ZvmCore::setSamplingHook(CoreSamplingHook* hook) {
    m_samplingHook = hook;
    m_hookInstalled = hook != nullptr ? 1 : 0;
    m_hookCallFlag = 0;
}

void ZvmCore::addLivePool(AbcPool* pool) {
    zvm::GCWeakRef* ref = m_gc->getWeakRef(pool);
    auto* record = zvm::newFixedObject<LivePoolRoot>(m_gc);
    record->pool = ref;
    record->next = m_livePools;
    m_livePools = record;
}

int32_t ZvmCore::livePoolCount() const {
    int32_t n = 0;
    for (LivePoolRoot* r = m_livePools; r != nullptr; r = r->next) ++n;
    return n;
}

void ZvmCore::CoreGCCallback::presweep() {
    if (core != nullptr) core->presweep();
}

void ZvmCore::CoreGCCallback::postsweep() {
    if (core != nullptr) core->postsweep();
}

void ZvmCore::presweep() {
    for (LivePoolRoot** link = &m_livePools; *link != nullptr;) {
        LivePoolRoot* record = *link;
        auto* pool = static_cast<AbcPool*>(const_cast<void*>(record->pool->peek()));
        if (pool != nullptr && unmarked(m_gc, pool)) {
            pool->dying();
            *link = record->next;
            zvm::deleteFixedObject(record);
        } else {
            link = &record->next;
        }
    }
    dropDeadInternedEntries();
    m_regexpCache.reset();
}

void ZvmCore::dropDeadInternedEntries() {
    if (m_stringTable != nullptr) {
        for (int32_t i = 0; i < m_stringCapacity; ++i) {
            uintptr_t word = m_stringTable[i];
            if (word <= kTombstone || !unmarked(m_gc, reinterpret_cast<void*>(word))) continue;
            m_stringTable[i] = kTombstone;
            ++m_stringTombstones;
            --m_stringCount;
            reinterpret_cast<String*>(word)->decrementRef();
        }
    }
    if (m_namespaceTable != nullptr) {
        bool changed = false;
        for (uint32_t i = 0; i < m_namespaceCapacity; ++i) {
            uintptr_t word = m_namespaceTable[i];
            if (word == 0 || !unmarked(m_gc, reinterpret_cast<void*>(word))) continue;
            m_namespaceTable[i] = 0;
            --m_namespaceCount;
            reinterpret_cast<Namespace*>(word)->decrementRef();
            changed = true;
        }
        // Without tombstones an emptied slot breaks the probe chains through it: rebuild. A failed
        // rebuild would leave them broken, so this one may not fail.
        if (changed) rehashNamespaces(m_namespaceCapacity, false);
    }
}

void ZvmCore::postsweep() {
    if (m_flushBindingCachesPending == 0) return;
    for (LivePoolRoot* r = m_livePools; r != nullptr; r = r->next) {
        auto* pool = static_cast<AbcPool*>(const_cast<void*>(r->pool->peek()));
        if (pool == nullptr) continue;
        for (BindingCacheNode* node = pool->bindingCaches(); node != nullptr; node = node->next) node->cached = nullptr;
    }
    m_flushBindingCachesPending = 0;
}

CompatFlags::CompatFlags(int32_t version) {
    struct Step {
        int32_t version;
        uint32_t bits;
    };
    static constexpr Step kSteps[] = {
        {2, 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x40 | 0x80 | 0x200 | 0x400 | 0x800 | 0x2000 | 0x4000 | 0x8000},
        {4, (1u << 8) | (1u << 12) | (1u << 16)},
        {5, 1u << 18},
        {6, (1u << 5) | (1u << 17)},
        {9, 1u << 19},
        {12, (1u << 20) | (1u << 21)},
    };
    uint32_t bits = 0;
    for (const Step& step : kSteps) {
        if (version >= step.version) bits |= step.bits;
    }
    word0 = static_cast<uint16_t>(bits & 0xFFFF);
    word1 = static_cast<uint16_t>(bits >> 16);
}

CompatFlags* ZvmCore::newCompatFlags(int32_t version) {
    void* memory = m_gc->alloc(sizeof(CompatFlags), zvm::kGCZero);
    return ::new (memory) CompatFlags(version);
}

// ---- Strings that are not interned.

String* ZvmCore::newStringLatin1(const char* text, int32_t length) { return String::createLatin1(this, text, length); }

String* ZvmCore::newStringUTF16(const char16_t* units, int32_t length, bool strict) {
    return String::createUTF16(this, units, length, String::kAutoWidth, false, strict);
}

String* ZvmCore::newStringUTF8(const char* bytes, int32_t length, bool strict) {
    return String::createUTF8(this, bytes, length, String::kAutoWidth, false, strict);
}

String* ZvmCore::newConstantString(const char* text) { return String::createLatin1(this, text, -1, String::k8, true); }

String* ZvmCore::newIntString(int32_t value) {
    char text[12];
    int n = std::snprintf(text, sizeof text, "%d", value);
    return String::createLatin1(this, text, n);
}

String* ZvmCore::newUintString(uint32_t value) {
    char text[12];
    int n = std::snprintf(text, sizeof text, "%u", value);
    return String::createLatin1(this, text, n);
}

String* ZvmCore::concatStrings(String* left, String* right) {
    String* null = constantString(kNullString);
    return String::append(left != nullptr ? left : null, right != nullptr ? right : null);
}

String* ZvmCore::string(Atom atom) {
    switch (atomKind(atom)) {
    case kStringType:
        if (!atomIsNull(atom)) return static_cast<String*>(atomPtr(atom));
        break;
    case kSpecialType: return constantString(kUndefinedString);
    case kBooleanType: return booleanString(atom);
    case kIntegerType: {
        char text[24];
        int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(atomToInt(atom)));
        return String::createLatin1(this, text, n);
    }
    case kDoubleType: return doubleToString(atomToDouble(atom));
    case kNamespaceType:
        if (!atomIsNull(atom)) {
            String* uri = static_cast<Namespace*>(atomPtr(atom))->uri();
            return uri != nullptr ? uri : emptyString();
        }
        break;
    default: break;
    }
    if (atomIsNull(atom)) return constantString(kNullString);
    if (atomKind(atom) == kObjectType) {
        // An XML value's or list's text is its printed form, whatever its prototype holds.
        if (isBuiltinTypeMask(atom, 1u << kBuiltinXML | 1u << kBuiltinXMLList))
            return static_cast<ZvmObject*>(atomPtr(atom))->toString();
        return string(static_cast<ZvmObject*>(atomPtr(atom))->defaultStringValue());
    }
    assert(!"no string form for this atom");
    return emptyString();
}

void ZvmCore::releaseAtom(Atom atom) {
    if (atomIsCounted(atom)) static_cast<zvm::RCObject*>(atomPtr(atom))->decrementRef();
}

void ZvmCore::atomWriteBarrier(zvm::GC* gc, const void* container, Atom* slot, Atom atom) {
    Atom old = *slot;
    atomWriteBarrierInit(gc, container, slot, atom);
    releaseAtom(old);
}

void ZvmCore::atomWriteBarrierInit(zvm::GC* gc, const void* container, Atom* slot, Atom atom) {
    if (atomIsPointer(atom)) {
        gc->writeBarrier(const_cast<void*>(container), reinterpret_cast<void**>(slot), reinterpret_cast<void*>(atom));
    } else {
        *slot = atom;
    }
    if (atomIsCounted(atom)) static_cast<zvm::RCObject*>(atomPtr(atom))->incrementRef();
}

void ZvmCore::clearAtomSlot(Atom* slot) {
    Atom old = *slot;
    *slot = 0;
    releaseAtom(old);
}

String* ZvmCore::newStringEndianUTF16(bool hostOrder, const char16_t* units, int32_t length, bool strict) {
    if (units == nullptr || length == 0) return emptyString();
    if (length < 0) length = String::utf16Length(units);
    if (hostOrder) return newStringUTF16(units, length, strict);
    constexpr int32_t kStackUnits = 2000;
    char16_t local[kStackUnits];
    zvm::GCAllocaToken token;
    char16_t* swapped = local;
    if (length > kStackUnits)
        swapped = static_cast<char16_t*>(m_gc->allocaPush(sizeof(char16_t) * static_cast<size_t>(length), token));
    for (int32_t i = 0; i < length; ++i) swapped[i] = static_cast<char16_t>(__builtin_bswap16(units[i]));
    String* s = newStringUTF16(swapped, length, strict);
    if (token.gc != nullptr) m_gc->allocaPop(token);
    return s;
}
