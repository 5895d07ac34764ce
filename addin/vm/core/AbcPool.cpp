#include "vm/core/AbcPool.h"
#include "vm/core/Toplevel.h"

#include "vm/core/AbcTypeModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "vm/core/AbcTypeModel.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainManager.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/StringBuffer.h"
#include "vm/core/TextWriter.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCBlockHeader.h"
#include "vm/memory/GCHeap.h"
#include "vm/opcodes/AbcFormat.h"
#include "vm/opcodes/OperandDecoder.h"

namespace {

using namespace abcformat;

constexpr int32_t kNamedTableCapacity = 8;

// The decoder checked every field; a short read here leaves 0, which names nothing.
uint32_t readTrustedU30(const uint8_t*& at, const uint8_t* end) {
    uint32_t value = 0;
    if (!readU30(&at, end, &value)) at = end;
    return value;
}

bool isLiveObject(zvm::GC* gc, const void* object) {
    return (*gc->markByte(object) & (zvm::kMark | zvm::kQueued)) != 0;
}

}  // namespace

// ---- AbcStrings

AbcStrings* AbcStrings::create(zvm::GC* gc, uint32_t count, const uint8_t* abcStart, const uint8_t* abcEnd) {
    count = std::max<uint32_t>(count, 1);
    if (count > (uint32_t{1} << 28)) zvm::GCHeap::signalObjectTooLarge();
    size_t bytes = sizeof(AbcStrings) + sizeof(uintptr_t) * (count - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    return ::new (memory) AbcStrings(count, abcStart, abcEnd);
}

bool AbcStrings::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    size_t start = cursor * AbcPool::kTraceChunk;
    if (start >= m_count) return false;
    size_t end = std::min<size_t>(start + AbcPool::kTraceChunk, m_count);
    for (size_t i = start; i < end; ++i) {
        if (m_entries[i] != 0 && !isPosition(m_entries[i])) gc->markItem(reinterpret_cast<void*>(m_entries[i]));
    }
    return end < m_count;
}

// ---- PrecomputedMultinames

PrecomputedMultinames* PrecomputedMultinames::create(zvm::GC* gc, uint32_t count) {
    count = std::max<uint32_t>(count, 1);
    if (count > (uint32_t{1} << 26)) zvm::GCHeap::signalObjectTooLarge();
    static_assert(sizeof(Multiname) % alignof(NameBindingCache) == 0, "the caches follow the names aligned");
    static_assert(sizeof(NameBindingCache) % alignof(ScriptLookupCache) == 0, "the caches follow the names aligned");
    static_assert(sizeof(ScriptLookupCache) % alignof(TypeNameCache) == 0, "the caches follow the names aligned");
    size_t bytes = sizeof(PrecomputedMultinames) + sizeof(Multiname) * (count - 1) +
                   (sizeof(NameBindingCache) + sizeof(ScriptLookupCache) + sizeof(TypeNameCache)) * count;
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    return ::new (memory) PrecomputedMultinames(count);
}

PrecomputedMultinames::~PrecomputedMultinames() {
    for (uint32_t i = 0; i < m_count; ++i) m_names[i].clear();
}

bool PrecomputedMultinames::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    size_t start = cursor * AbcPool::kTraceChunk;
    if (start >= m_count) return false;
    size_t end = std::min<size_t>(start + AbcPool::kTraceChunk, m_count);
    for (size_t i = start; i < end; ++i) m_names[i].gcTrace(gc);
    return end < m_count;
}

// ---- AbcPool

AbcPool::AbcPool(ZvmCore* core, bool builtin, int32_t apiVersion) : AbcPool(core, builtin, apiVersion, nullptr, 0) {}

AbcPool::AbcPool(ZvmCore* core, bool builtin, int32_t apiVersion, uint8_t* abc, uint32_t length)
    : m_core(core), m_builtin(builtin), m_apiVersion(apiVersion), m_ints(core->gc()), m_uints(core->gc()),
      m_doubles(core->gc()), m_namespaces(core->gc()), m_namespaceSets(core->gc()), m_multinameOffsets(core->gc()),
      m_methods(core->gc()), m_methodNames(core->gc()), m_metadataOffsets(core->gc()), m_classes(core->gc()),
      m_scripts(core->gc()) {
    m_loadedTraits = TraitsTable::create(core->gc(), kNamedTableCapacity);
    m_cachedTraits = TraitsTable::create(core->gc(), kNamedTableCapacity);
    m_loadedScripts = ScriptTable::create(core->gc(), kNamedTableCapacity);
    m_cachedScripts = ScriptTable::create(core->gc(), kNamedTableCapacity);
    if (abc != nullptr) {
        zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_abc), abc);
        m_abcStart = abc;
        m_abcEnd = abc + length;
        if (length >= 4)
            m_version = uint32_t{abc[0]} | uint32_t{abc[1]} << 8 | uint32_t{abc[2]} << 16 | uint32_t{abc[3]} << 24;
    }
    core->addLivePool(this);
}

AbcPool* AbcPool::create(ZvmCore* core, const uint8_t* abc, uint32_t length, bool builtin, int32_t apiVersion) {
    zvm::GC* gc = core->gc();
    // The copy is made first, so no collection meets a pool without its bytes.
    auto* bytes = static_cast<uint8_t*>(gc->alloc(std::max<uint32_t>(length, 1), zvm::kGCZero));
    if (length != 0) std::memcpy(bytes, abc, length);
    return new (gc, zvm::kGCZero) AbcPool(core, builtin, apiVersion, bytes, length);
}

AbcPool::~AbcPool() {
    // The owner's nodes go with it.
    m_bindingCaches = nullptr;
    delete m_bindingCacheOwner;
    m_ints.destroy();
    m_uints.destroy();
    m_doubles.destroy();
    m_namespaces.destroy();
    m_namespaceSets.destroy();
    m_multinameOffsets.destroy();
    m_methods.destroy();
    m_methodNames.destroy();
    m_metadataOffsets.destroy();
    m_classes.destroy();
    m_scripts.destroy();
    m_loadedTraits = nullptr;
    m_cachedTraits = nullptr;
    m_loadedScripts = nullptr;
    m_cachedScripts = nullptr;
    m_domain = nullptr;
    m_strings = nullptr;
    m_precomputed = nullptr;
    m_abc = nullptr;
}

bool AbcPool::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    gc->markItem(m_abc);
    m_doubles.gcTrace(gc);
    m_namespaces.gcTrace(gc);
    m_namespaceSets.gcTrace(gc);
    m_methods.gcTrace(gc);
    m_classes.gcTrace(gc);
    m_scripts.gcTrace(gc);
    m_loadedTraits.gcTrace(gc);
    m_cachedTraits.gcTrace(gc);
    m_loadedScripts.gcTrace(gc);
    m_cachedScripts.gcTrace(gc);
    m_domain.gcTrace(gc);
    m_strings.gcTrace(gc);
    m_precomputed.gcTrace(gc);
    return false;
}

void AbcPool::dying() {
    m_dying = true;
    detachStrings();
}

void AbcPool::initStrings(uint32_t count) { m_strings = AbcStrings::create(m_core->gc(), count, m_abcStart, m_abcEnd); }

void AbcPool::setStringPosition(uint32_t index, uint32_t offset) {
    if (m_strings == nullptr || index >= m_strings->count() || offset >= static_cast<uint32_t>(m_abcEnd - m_abcStart)) {
        return;
    }
    m_strings->entries()[index] = reinterpret_cast<uintptr_t>(m_abcStart + offset);
}

String* AbcPool::getString(uint32_t index) {
    if (index == 0) return m_core->emptyString();
    if (m_strings == nullptr || index >= m_strings->count()) return nullptr;
    uintptr_t& entry = m_strings->entries()[index];
    if (entry == 0) return nullptr;
    if (!m_strings->isPosition(entry)) return reinterpret_cast<String*>(entry);
    const auto* at = reinterpret_cast<const uint8_t*>(entry);
    uint32_t length = readTrustedU30(at, m_abcEnd);
    length = std::min<uint32_t>(length, static_cast<uint32_t>(m_abcEnd - at));
    String* s = m_core->internStringUTF8(reinterpret_cast<const char*>(at), static_cast<int32_t>(length), true, false);
    // Pinned: counting never frees a constant; only the pool's trace keeps it.
    if (s->inZCT()) zvm::GC::GetGC(s)->zct().remove(s);
    s->composite |= zvm::RCObject::kSticky;
    zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&entry), s);
    return s;
}

void AbcPool::detachStrings() {
    if (m_strings == nullptr || m_abcStart == nullptr) return;
    zvm::GC* gc = m_core->gc();
    if (gc->isDestroying()) return;
    size_t bytes = static_cast<size_t>(m_abcEnd - m_abcStart);
    uintptr_t* entries = m_strings->entries();
    for (uint32_t i = 1; i < m_strings->count(); ++i) {
        if (entries[i] == 0 || m_strings->isPosition(entries[i])) continue;
        auto* s = reinterpret_cast<String*>(entries[i]);
        // During a sweep a dead constant is left for the sweep: only live ones need their text.
        if (gc->presweepRunning() && !isLiveObject(gc, s)) continue;
        s->makeDynamicIfInRange(m_abcStart, bytes);
    }
}

Namespace* AbcPool::namespaceAt(uint32_t index) {
    return index != 0 && index < m_namespaces.length() ? m_namespaces.get(index) : nullptr;
}

void AbcPool::parseMultiname(uint32_t offset, Multiname& name) {
    if (offset >= static_cast<uint32_t>(m_abcEnd - m_abcStart)) return;
    parseMultinameAt(m_abcStart + offset, name, true);
}

void AbcPool::parseMultinameAt(const uint8_t* at, Multiname& name, bool allowTypeName) {
    uint8_t kind = *at++;
    auto setAttribute = [&](int32_t flags, uint8_t attributeKind) {
        name.setFlags(flags | (kind == attributeKind ? kMultinameAttribute : 0));
    };
    switch (kind) {
    case kMnQName:
    case kMnQNameA: {
        uint32_t ns = readTrustedU30(at, m_abcEnd);
        uint32_t n = readTrustedU30(at, m_abcEnd);
        name.setNamespace(namespaceAt(ns));
        name.setName(n != 0 ? getString(n) : nullptr);
        setAttribute(kMultinameQualifiedName, kMnQNameA);
        break;
    }
    case kMnMultiname:
    case kMnMultinameA: {
        uint32_t n = readTrustedU30(at, m_abcEnd);
        uint32_t set = readTrustedU30(at, m_abcEnd);
        name.setName(n != 0 ? getString(n) : nullptr);
        name.setNamespaceSet(set != 0 && set < m_namespaceSets.length() ? m_namespaceSets.get(set) : nullptr);
        setAttribute(kMultinameHasNamespaceSet, kMnMultinameA);
        break;
    }
    case kMnRTQName:
    case kMnRTQNameA: {
        uint32_t n = readTrustedU30(at, m_abcEnd);
        name.setName(n != 0 ? getString(n) : nullptr);
        name.setNamespace(nullptr);
        setAttribute(kMultinameQualifiedName | kMultinameRuntimeNamespace, kMnRTQNameA);
        break;
    }
    case kMnRTQNameL:
    case kMnRTQNameLA:
        name.setName(nullptr);
        name.setNamespace(nullptr);
        setAttribute(kMultinameQualifiedName | kMultinameRuntimeNamespace | kMultinameRuntimeName, kMnRTQNameLA);
        break;
    case kMnMultinameL:
    case kMnMultinameLA: {
        uint32_t set = readTrustedU30(at, m_abcEnd);
        name.setName(nullptr);
        name.setNamespaceSet(set != 0 && set < m_namespaceSets.length() ? m_namespaceSets.get(set) : nullptr);
        setAttribute(kMultinameHasNamespaceSet | kMultinameRuntimeName, kMnMultinameLA);
        break;
    }
    case kMnTypeName: {
        uint32_t base = readTrustedU30(at, m_abcEnd);
        readTrustedU30(at, m_abcEnd);  // the parameter count: one parameter is assumed
        uint32_t parameter = readTrustedU30(at, m_abcEnd);
        // A base that is itself a type name would recurse without end; the decoder refuses it.
        if (!allowTypeName || base == 0 || base >= m_multinameOffsets.length()) break;
        const uint8_t* baseAt = m_abcStart + m_multinameOffsets.get(base);
        if (baseAt >= m_abcEnd || *baseAt == kMnTypeName) break;
        parseMultinameAt(baseAt, name, false);
        name.setFlags(name.flags() | kMultinameTypeParameter);
        name.setTypeParameterIndex(static_cast<int32_t>(parameter));
        break;
    }
    default: break;
    }
}

void AbcPool::verifyFailed(Toplevel* toplevel, int32_t errorId) { verifyError(toplevel, errorId); }

void AbcPool::verifyError(Toplevel* toplevel, int32_t errorId) {
    // Without a toplevel (the builtin library, tables rebuilt from checked bytes) nobody can catch it.
    if (toplevel == nullptr) fatalVmError(errorId);
    toplevel->throwVerifyError(errorId);
}

Traits* AbcPool::findType(Toplevel* toplevel, const Multiname& name) {
    Traits* t = DomainManager(m_core).findTraitsInPoolByMultiname(this, name);
    if (TraitsTable::isAmbiguous(t)) {
        // An ambiguous type name is a reference error, not a refusal of the file's bytes.
        if (toplevel == nullptr) fatalVmError(kAmbiguousBindingError);
        toplevel->throwReferenceErrorId(kAmbiguousBindingError);
    }
    return t;
}

Traits* AbcPool::resolveTypeName(uint32_t index, Toplevel* toplevel, bool allowVoid) {
    if (index == 0) return nullptr;
    if (index >= multinameCount()) verifyFailed(toplevel, kCpoolIndexRangeError);
    Multiname name;
    parseMultiname(m_multinameOffsets.get(index), name);
    // A parameterised name applies its base to a parameter that may be parameterised in turn:
    // the chain is followed first, then applied from the innermost name out, so a deep chain
    // needs no deep recursion. The scratch list is collected memory: a refusal that jumps out
    // leaves nothing to free.
    zvm::GC* gc = m_core->gc();
    uint32_t* chain = nullptr;
    uint32_t depth = 0;
    uint32_t capacity = 0;
    while (name.isTypeParameter()) {
        // The decoder refuses chains that loop; a rebuilt table never meets one.
        if (depth >= multinameCount()) verifyFailed(toplevel, kCorruptAbcError);
        if (depth == capacity) {
            capacity = capacity == 0 ? 8 : 2 * capacity;
            auto* grown = static_cast<uint32_t*>(gc->alloc(sizeof(uint32_t) * capacity, zvm::kGCZero));
            if (chain != nullptr) std::memcpy(grown, chain, sizeof(uint32_t) * depth);
            chain = grown;
        }
        chain[depth++] = index;
        index = static_cast<uint32_t>(name.typeParameterIndex());
        if (index == 0) break;
        if (index >= multinameCount()) verifyFailed(toplevel, kCpoolIndexRangeError);
        name = Multiname();
        parseMultiname(m_multinameOffsets.get(index), name);
    }
    // The loader's type model, when one is installed, owns the void type and the applied types.
    AbcTypeModel* model = abcTypeModel(m_core);
    Traits* voidType = model != nullptr ? model->voidType() : m_core->builtinType(kBuiltinVoid + 1);
    Traits* t = nullptr;
    if (index != 0) {
        t = findType(toplevel, name);
        if (t == nullptr) verifyFailed(toplevel, kClassNotFoundError);
    }
    for (uint32_t k = depth; k-- > 0;) {
        if (t != nullptr && t == voidType) verifyFailed(toplevel, kIllegalVoidTypeError);
        Multiname applied;
        parseMultiname(m_multinameOffsets.get(chain[k]), applied);
        Traits* base = findType(toplevel, applied);
        if (base != nullptr) {
            t = model != nullptr ? model->applyTypeParameter(toplevel, base, t)
                                 : resolveParameterizedType(toplevel, base, t);
        } else {
            t = nullptr;
        }
        if (t == nullptr) verifyFailed(toplevel, kClassNotFoundError);
    }
    if (chain != nullptr) gc->free(chain);
    if (!allowVoid && t != nullptr && t == voidType) verifyFailed(toplevel, kIllegalVoidTypeError);
    return t;
}

Traits* AbcPool::resolveParameterizedType(Toplevel* toplevel, Traits* base, Traits* param) {
    if (base == nullptr || base->builtinType() != kBuiltinVector) return nullptr;
    BuiltinType code = param != nullptr ? param->builtinType() : kBuiltinAny;
    auto builtin = [&](BuiltinType vector) { return m_core->builtinType(vector + 1); };
    switch (code) {
    case kBuiltinAny: return builtin(kBuiltinVectorObject);
    case kBuiltinInt: return builtin(kBuiltinVectorInt);
    case kBuiltinNumber: return builtin(kBuiltinVectorDouble);
    case kBuiltinUint: return builtin(kBuiltinVectorUint);
    default: break;
    }
    Traits* objectVector = builtin(kBuiltinVectorObject);
    AbcPool* owner = param->pool();
    Domain* domain = owner != nullptr ? owner->domain() : nullptr;
    if (objectVector == nullptr || domain == nullptr) return nullptr;
    String* name = m_core->concatStrings(m_core->internConstantString("Vector.<"), param->getClassName());
    name = m_core->internString(m_core->concatStrings(name, m_core->cachedChar('>')));
    // A parameter of a file still being read keeps its applied type with the file's own names.
    TraitsTable* table = owner->definitionsPending() ? owner->loadedTraits() : domain->namedTraits();
    Traits* found = table->get(name, base->ns());
    if (found != nullptr && !TraitsTable::isAmbiguous(found)) return found;
    Traits* applied = Traits::newParameterizedTraits(name, base->ns(), objectVector, param);
    applied->resolveSignatures(toplevel);
    table->add(name, base->ns(), applied);
    return applied;
}

void AbcPool::parseQName(uint32_t index, Multiname& name, Toplevel* toplevel) {
    if (index == 0 || index >= multinameCount()) verifyFailed(toplevel, kCpoolIndexRangeError);
    parseMultiname(m_multinameOffsets.get(index), name);
    bool runtime = name.isAttribute() || name.isRuntimeNamespace() || name.isRuntimeName();
    bool named = name.name() != nullptr && name.namespaceCount() != 0 && name.getNamespace(0) != nullptr;
    bool qualified = name.isQualified() || (m_allowNamespaceSetNames && name.hasNamespaceSet());
    if (runtime || !named || !qualified) verifyFailed(toplevel, kCpoolEntryWrongTypeError);
}

void AbcPool::precomputeMultinames() {
    if (m_precomputed != nullptr) return;
    uint32_t count = multinameCount();
    PrecomputedMultinames* names = PrecomputedMultinames::create(m_core->gc(), count);
    m_precomputed = names;
    for (uint32_t i = 1; i < count; ++i) {
        Multiname parsed;
        parseMultiname(m_multinameOffsets.get(i), parsed);
        names->at(i).assign(m_core->gc(), names, parsed);
    }
}

namespace {

bool fitsType(Atom value, BuiltinType type) {
    uintptr_t kind = atomKind(value);
    bool isNumber = kind == kIntegerType || kind == kDoubleType;
    double number = isNumber ? ZvmCore::atomToDouble(value) : 0;
    switch (type) {
    case kBuiltinAny: return true;
    case kBuiltinBoolean: return kind == kBooleanType;
    case kBuiltinInt: return isNumber && number >= INT32_MIN && number <= INT32_MAX && number == std::trunc(number);
    case kBuiltinUint: return isNumber && number >= 0 && number <= UINT32_MAX && number == std::trunc(number);
    case kBuiltinNumber: return isNumber;
    case kBuiltinNamespace: return atomIsNull(value) || kind == kNamespaceType;
    case kBuiltinString: return atomIsNull(value) || kind == kStringType;
    case kBuiltinObject: return value != kUndefinedAtom;
    default: return atomIsNull(value);
    }
}

}  // namespace

Atom AbcPool::getDefaultValue(Toplevel* toplevel, uint32_t index, uint8_t kind, BuiltinType type) {
    if (index == 0) {
        switch (type) {
        case kBuiltinAny: return kUndefinedAtom;
        case kBuiltinBoolean: return kFalseAtom;
        case kBuiltinInt:
        case kBuiltinUint: return ZvmCore::intToAtom(0);
        case kBuiltinNamespace: return kNamespaceType;
        case kBuiltinNumber: return m_core->nanAtom();
        case kBuiltinString: return kStringType;
        default: return kNullAtom;
        }
    }
    auto bounded = [&](uint32_t bound) {
        if (index >= bound) verifyFailed(toplevel, kCpoolIndexRangeError);
    };
    Atom value = kUndefinedAtom;
    bool known = true;
    switch (kind) {
    case kConstantUtf8:
        bounded(stringCount());
        value = getString(index)->toAtom();
        break;
    case kConstantInt:
        bounded(m_ints.length());
        value = m_core->doubleToAtom(m_ints.get(index));
        break;
    case kConstantUInt:
        bounded(m_uints.length());
        value = m_core->doubleToAtom(m_uints.get(index));
        break;
    case kConstantPrivateNs:
    case kConstantNamespace:
    case kConstantPackageNamespace:
    case kConstantPackageInternalNs:
    case kConstantProtectedNamespace:
    case kConstantExplicitNamespace:
    case kConstantStaticProtectedNs:
        bounded(m_namespaces.length());
        value = m_namespaces.get(index) != nullptr ? m_namespaces.get(index)->atom() : kNamespaceType;
        break;
    case kConstantDouble:
        bounded(m_doubles.length());
        value = m_doubles.get(index);
        break;
    case kConstantFalse: value = kFalseAtom; break;
    case kConstantTrue: value = kTrueAtom; break;
    case kConstantNull: value = kNullAtom; break;
    default: known = false; break;
    }
    if (!known || !fitsType(value, type)) {
        verifyFailed(toplevel, type == kBuiltinAny ? kDefaultValueWithoutTypeError : kIllegalDefaultValueError);
    }
    return value;
}

bool AbcPool::hasMetadataName(uint32_t offset, const String* name) {
    if (offset >= static_cast<uint32_t>(m_abcEnd - m_abcStart)) return false;
    const uint8_t* at = m_abcStart + offset;
    uint32_t count = readTrustedU30(at, m_abcEnd);
    for (uint32_t i = 0; i < count && at < m_abcEnd; ++i) {
        uint32_t metadata = readTrustedU30(at, m_abcEnd);
        if (metadata >= m_metadataOffsets.length()) return false;
        uint32_t metadataOffset = m_metadataOffsets.get(metadata);
        if (metadataOffset >= static_cast<uint32_t>(m_abcEnd - m_abcStart)) continue;
        const uint8_t* record = m_abcStart + metadataOffset;
        uint32_t nameIndex = readTrustedU30(record, m_abcEnd);
        if (nameIndex < stringCount() && getString(nameIndex) == name) return true;
    }
    return false;
}

String* AbcPool::getMethodInfoName(uint32_t methodIndex) {
    if (methodIndex >= m_methodNames.length()) return nullptr;
    int32_t entry = m_methodNames.get(methodIndex);
    if (entry >= 0) return entry != 0 && static_cast<uint32_t>(entry) < stringCount() ? getString(entry) : nullptr;
    uint32_t multiname = static_cast<uint32_t>(-static_cast<int64_t>(entry));
    precomputeMultinames();
    if (multiname >= m_precomputed->count()) return nullptr;
    const Multiname& name = m_precomputed->at(multiname);
    StringBuffer buffer(m_core->gc());
    TextWriter writer(m_core);
    writer.setOutput(&buffer);
    Multiname::formatQualified(writer, name.getNamespace(0), name.name());
    return m_core->newStringUTF8(buffer.c_str(), buffer.length());
}
