#include "vm/core/AbcDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcTypeModel.h"
#include "vm/core/CoreConstants.h"
#include "vm/core/Domain.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/NativeLibrary.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/opcodes/AbcFormat.h"

namespace {

constexpr uint16_t kMinor46 = 16, kMajor46 = 46, kMinor47 = 12, kMajor47 = 47;
constexpr uint32_t kU30Limit = 1u << 30;

using namespace abcformat;

// The u30 of a field the decoder already checked.
uint32_t trustedU30(const uint8_t*& at) {
    uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t b = *at++;
        value |= shift == 28 ? uint32_t{b} << 28 : uint32_t{b & 0x7Fu} << shift;
        if (shift == 28 || (b & 0x80) == 0) break;
    }
    return value;
}

// Type-name chain states of the cycle check.
enum TypeNameState : uint8_t { kUnvisited = 0, kOnPath = 1, kAcyclic = 2 };

}  // namespace

AbcDecoder::AbcDecoder(ZvmCore* core, AbcPool* pool, Toplevel* toplevel, Domain* domain, const NativeLibrary* natives)
    : m_core(core), m_pool(pool), m_toplevel(toplevel), m_domain(domain), m_natives(natives),
      m_model(abcTypeModel(core)), m_instanceTypes(core->gc()), m_instanceNames(core->gc()),
      m_instanceNamespaces(core->gc()), m_protectedNamespaces(core->gc()), m_metadataNames(core->gc()),
      m_declaringTypes(core->gc()), m_hasBody(core->gc()), m_collected(core->gc()),
      m_needsDxns(core->constantString(kNeedsDxnsString)), m_execPolicy(core->internConstantString("ExecPolicy")),
      m_osr(core->internConstantString("OSR")) {
    m_start = pool->abcStart();
    m_end = pool->abcEnd();
    m_position = m_start + 4;
}

AbcDecoder::~AbcDecoder() {
    m_instanceTypes.destroy();
    m_declaringTypes.destroy();
    m_instanceNames.destroy();
    m_instanceNamespaces.destroy();
    m_protectedNamespaces.destroy();
    m_metadataNames.destroy();
}

bool AbcDecoder::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    gc->markItem(m_pool);
    gc->markItem(m_domain);
    gc->markItem(m_toplevel);
    gc->markItem(m_needsDxns);
    gc->markItem(m_execPolicy);
    gc->markItem(m_osr);
    gc->markItem(m_lastPolicyValue);
    m_instanceTypes.gcTrace(gc);
    m_instanceNames.gcTrace(gc);
    m_instanceNamespaces.gcTrace(gc);
    m_protectedNamespaces.gcTrace(gc);
    m_metadataNames.gcTrace(gc);
    m_declaringTypes.gcTrace(gc);
    return false;
}

AbcPool* AbcDecoder::decode(ZvmCore* core, const AbcBuffer& buffer, Toplevel* toplevel, Domain* domain,
                            const NativeLibrary* natives, int32_t apiVersion) {
    if (buffer.size < 4 || buffer.data == nullptr) AbcPool::verifyError(toplevel, kCorruptAbcError);
    // One position past the end must still be a 32-bit offset.
    if (buffer.size > kMaxFileSize) AbcPool::verifyError(toplevel, kCorruptAbcError);
    const uint8_t* v = buffer.data;
    auto minor = static_cast<uint16_t>(v[0] | v[1] << 8);
    auto major = static_cast<uint16_t>(v[2] | v[3] << 8);
    if (!((major == kMajor46 && minor == kMinor46) || (major == kMajor47 && minor == kMinor47))) {
        AbcPool::verifyError(toplevel, kInvalidAbcVersionError);
    }
    AbcPool* pool =
        AbcPool::create(core, buffer.data, static_cast<uint32_t>(buffer.size), natives != nullptr, apiVersion);
    pool->setDomain(domain);
    pool->setAllowsNamespaceSetNames(natives != nullptr);
    pool->setDefinitionsPending(true);
    auto* decoder = new (core->gc(), zvm::kGCZero) AbcDecoder(core, pool, toplevel, domain, natives);
    decoder->readFile(apiVersion);
    decoder->publishDefinitions();
    return pool;
}

void AbcDecoder::fail(int32_t errorId) const { AbcPool::verifyError(m_toplevel, errorId); }

void AbcDecoder::need(uint64_t bytes) const {
    if (m_position < m_start || m_position >= m_end || bytes > static_cast<uint64_t>(m_end - m_position)) {
        fail(kCorruptAbcError);
    }
}

uint8_t AbcDecoder::readU8() {
    need(1);
    return *m_position++;
}

uint16_t AbcDecoder::readU16() {
    need(2);
    auto value = static_cast<uint16_t>(m_position[0] | m_position[1] << 8);
    m_position += 2;
    return value;
}

double AbcDecoder::readD64() {
    need(8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | m_position[i];
    m_position += 8;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t AbcDecoder::readVu32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t b = readU8();
        // The fifth byte is taken whole: its upper four bits fall off the 32-bit value.
        if (shift == 28) return value | uint32_t{b} << 28;
        value |= uint32_t{b & 0x7Fu} << shift;
        if ((b & 0x80) == 0) break;
    }
    return value;
}

uint32_t AbcDecoder::readU30() {
    uint32_t value = readVu32();
    if (value >= kU30Limit) fail(kCorruptAbcError);
    return value;
}

void AbcDecoder::checkFits(uint32_t count) const {
    if (m_position > m_end || count > static_cast<uint32_t>(m_end - m_position)) fail(kCorruptAbcError);
}

Namespace* AbcDecoder::readNamespaceRef() {
    uint32_t index = readU30();
    if (index == 0) return nullptr;
    if (index >= m_pool->namespaces().length()) fail(kCpoolIndexRangeError);
    return m_pool->namespaces().get(index);
}

String* AbcDecoder::readStringRef() {
    uint32_t index = readU30();
    if (index == 0) return nullptr;
    if (index >= m_pool->stringCount()) fail(kCpoolIndexRangeError);
    return m_pool->getString(index);
}

MethodInfo* AbcDecoder::methodAt(uint32_t index) const {
    if (index >= m_pool->methods().length()) fail(kMethodIndexError);
    MethodInfo* method = m_pool->methods().get(index);
    if (method == nullptr) fail(kMethodAbsentError);
    return method;
}

void AbcDecoder::readFile(int32_t apiVersion) {
    m_core->flushBindingCaches();
    readConstantPools(apiVersion);
    readMethodRecords();
    readMetadataRecords();
    readInstanceRecords();
    if (m_core->builtinType(typeSlot(kBuiltinClass)) != nullptr) {
        readClassRecords();
    } else {
        // The builtin library: its instance types become the engine's before its class records.
        if (m_model == nullptr) fail(kCorruptAbcError);
        m_model->setupBuiltinInstanceTypes(m_pool);
        Traits* voidType = m_model->voidType();
        if (voidType != nullptr) {
            registerType(m_core->constantString(kVoidString),
                         m_core->getVersionedNamespace(m_core->publicNamespace(), 0), voidType);
        }
        readClassRecords();
        m_model->setupBuiltinClassTypes(m_pool);
    }
    readScriptRecords();
    readMethodBodies();
}

void AbcDecoder::readConstantPools(int32_t) {
    uint32_t count = readU30();
    checkFits(count);
    m_pool->ints().add(0);
    for (uint32_t i = 1; i < count; ++i) m_pool->ints().add(static_cast<int32_t>(readVu32()));

    count = readU30();
    checkFits(count);
    m_pool->uints().add(0);
    for (uint32_t i = 1; i < count; ++i) m_pool->uints().add(readVu32());

    count = readU30();
    checkFits(count);
    m_pool->doubles().add(m_core->nanAtom());
    for (uint32_t i = 1; i < count; ++i) {
        double value = readD64();
        auto* box = static_cast<double*>(m_core->gc()->alloc(sizeof(double), 0));
        *box = value;
        m_pool->doubles().add(reinterpret_cast<Atom>(box) | kDoubleType);
    }

    count = readU30();
    checkFits(count);
    m_pool->initStrings(count);
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* lengthField = m_position;
        uint32_t length = readU30();
        // A string must end strictly before the end of the file.
        if (m_position >= m_end || length >= static_cast<uint32_t>(m_end - m_position)) {
            m_pool->initStrings(count);  // no slot keeps a position into the bad region
            fail(kCorruptAbcError);
        }
        m_pool->setStringPosition(i, offsetOf(lengthField));
        m_position += length;
    }

    readNamespaces();

    count = readU30();
    checkFits(count);
    m_pool->namespaceSets().add(nullptr);
    for (uint32_t i = 1; i < count; ++i) {
        uint32_t members = readU30();
        checkFits(members);
        NamespaceSet* set = NamespaceSet::create(m_core->gc(), members);
        m_pool->namespaceSets().add(set);
        for (uint32_t m = 0; m < members; ++m) {
            Namespace* ns = readNamespaceRef();
            if (ns == nullptr) fail(kNamespaceMissingError);
            set->set(m, ns);
        }
    }

    readMultinames();
    checkTypeNames();
}

void AbcDecoder::readNamespaces() {
    uint32_t count = readU30();
    checkFits(count);
    m_pool->namespaces().add(nullptr);
    for (uint32_t i = 1; i < count; ++i) {
        uint8_t kind = readU8();
        NamespaceKind type;
        switch (kind) {
        case kNsNamespace:
        case kNsPackage: type = NamespaceKind::Public; break;
        case kNsPackageInternal: type = NamespaceKind::PackageInternal; break;
        case kNsProtected: type = NamespaceKind::Protected; break;
        case kNsExplicit: type = NamespaceKind::Explicit; break;
        case kNsStaticProtected: type = NamespaceKind::StaticProtected; break;
        case kNsPrivate: {
            String* uri = readStringRef();
            if (uri == nullptr) uri = m_core->emptyString();
            // Never interned, and with the null string as prefix no two compare equal: each
            // private record is its own namespace.
            m_pool->namespaces().add(new (m_core->gc()) Namespace(kNullStringAtom, uri, NamespaceKind::Private, 0));
            continue;
        }
        default: fail(kCpoolEntryWrongTypeError);
        }
        uint32_t uriIndex = readU30();
        Namespace* ns;
        if (uriIndex == 0) {
            ns = m_core->internNamespace(m_core->newNamespaceFromUri(kUndefinedAtom, static_cast<uint32_t>(type)));
        } else {
            if (uriIndex >= m_pool->stringCount()) fail(kCpoolIndexRangeError);
            String* uri = m_pool->getString(uriIndex);
            int32_t api = 0;
            bool suffixed = m_core->parseApiVersionSuffix(&uri, &api);
            if (!m_pool->isBuiltin()) {
                if (type == NamespaceKind::Public) api = m_pool->apiVersion();
            } else if (type == NamespaceKind::Public && !suffixed && m_core->isVersionedURI(uri)) {
                api = ZvmCore::kUnversioned;
            }
            ns = m_core->internNamespace(m_core->newNamespaceForApi(uri, static_cast<uint32_t>(type), api));
        }
        m_pool->namespaces().add(ns);
    }
}

void AbcDecoder::readMultinames() {
    uint32_t count = readU30();
    checkFits(count);
    DataList<uint32_t>& offsets = m_pool->multinameOffsets();
    // The pool's count is the file's: 0 and 1 both leave it without names.
    if (count != 0) offsets.add(0);
    auto readSetIndex = [&] {
        uint32_t set = readU30();
        if (set == 0 || set >= m_pool->namespaceSets().length()) fail(kCpoolIndexRangeError);
    };
    for (uint32_t i = 1; i < count; ++i) {
        offsets.add(offsetOf(m_position));
        uint8_t kind = readU8();
        switch (kind) {
        case kMnQName:
        case kMnQNameA:
            readNamespaceRef();
            readStringRef();
            break;
        case kMnRTQName:
        case kMnRTQNameA: readStringRef(); break;
        case kMnRTQNameL:
        case kMnRTQNameLA: break;
        case kMnMultiname:
        case kMnMultinameA:
            readStringRef();
            readSetIndex();
            break;
        case kMnMultinameL:
        case kMnMultinameLA: readSetIndex(); break;
        case kMnTypeName: {
            uint32_t base = readU30();
            if (base == 0 || base >= count) fail(kCpoolIndexRangeError);
            if (readU30() != 1) fail(kCorruptAbcError);
            if (readU30() >= count) fail(kCpoolIndexRangeError);
            break;
        }
        default: fail(kCpoolEntryWrongTypeError);
        }
    }
}

void AbcDecoder::checkTypeNames() {
    DataList<uint32_t>& offsets = m_pool->multinameOffsets();
    uint32_t count = offsets.length();
    auto kindOf = [&](uint32_t index) { return m_start[offsets.get(index)]; };
    auto fields = [&](uint32_t index, uint32_t* base, uint32_t* param) {
        const uint8_t* at = m_start + offsets.get(index) + 1;
        *base = trustedU30(at);
        trustedU30(at);
        *param = trustedU30(at);
    };
    uint8_t* state = nullptr;
    for (uint32_t i = 1; i < count; ++i) {
        if (kindOf(i) != kMnTypeName) continue;
        if (state == nullptr) state = static_cast<uint8_t*>(m_core->gc()->alloc(count, zvm::kGCZero));
        uint32_t base, p;
        fields(i, &base, &p);
        if (kindOf(base) == kMnTypeName) fail(kCorruptAbcError);
        // Follow the parameters; a name met twice on one walk is a cycle. Walks that ended
        // cleanly mark their names, so each name is walked once over the whole table.
        uint32_t first = p;
        while (p != 0 && kindOf(p) == kMnTypeName && state[p] != kAcyclic) {
            if (state[p] == kOnPath) fail(kCorruptAbcError);
            state[p] = kOnPath;
            uint32_t unused;
            fields(p, &unused, &p);
        }
        for (p = first; p != 0 && kindOf(p) == kMnTypeName && state[p] == kOnPath;) {
            state[p] = kAcyclic;
            uint32_t unused;
            fields(p, &unused, &p);
        }
    }
}

void AbcDecoder::readMethodRecords() {
    uint32_t count = readU30();
    checkFits(std::max<uint32_t>(count, 1));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t position = offsetOf(m_position);
        uint32_t params = readU30();
        readU30();  // return type: the signature is read later from the record
        for (uint32_t p = 0; p < params; ++p) readU30();
        uint32_t name = readU30();
        uint8_t flags = readU8();
        const void* native = nullptr;
        if ((flags & kMethodNative) != 0) {
            native = m_natives != nullptr ? m_natives->nativeMethod(i) : nullptr;
            if (native == nullptr) fail(kNativeMissingError);
        }
        uint32_t optional = (flags & kMethodHasOptional) != 0 ? readU30() : 0;
        if (m_model == nullptr) fail(kCorruptAbcError);
        MethodInfo* method = m_model->newMethodInfo(i, m_pool, position, flags, native);
        if (method == nullptr) fail(kCorruptAbcError);
        if (m_core->methodNamesEnabled()) m_pool->methodNames().set(i, static_cast<int32_t>(name));
        if ((flags & kMethodHasOptional) != 0) {
            for (uint32_t o = 0; o < optional; ++o) {
                readU30();
                readU8();
            }
            if (optional == 0 || optional > params) fail(kCorruptAbcError);
        }
        if ((flags & kMethodHasParamNames) != 0) {
            for (uint32_t p = 0; p < params; ++p) readU30();
        }
        m_pool->methods().set(i, method);
        m_declaringTypes.set(i, nullptr);
        m_hasBody.set(i, 0);
    }
}

void AbcDecoder::readMetadataRecords() {
    uint32_t count = readU30();
    checkFits(count);
    for (uint32_t i = 0; i < count; ++i) {
        m_pool->metadataOffsets().add(offsetOf(m_position));
        uint32_t name = readU30();
        if (name == 0 || name >= m_pool->stringCount()) fail(kCpoolIndexRangeError);
        m_metadataNames.add(m_pool->getString(name));
        uint32_t items = readU30();
        for (uint32_t k = 0; k < items; ++k) {
            readU30();
            readU30();
        }
    }
}

namespace {
// One per thread: each engine loads on its own thread, and workers' engines load side by side.
thread_local AbcTypeModel* g_typeModel = nullptr;
}  // namespace

AbcTypeModel* setAbcTypeModel(AbcTypeModel* model) {
    AbcTypeModel* previous = g_typeModel;
    g_typeModel = model;
    return previous;
}

AbcTypeModel* abcTypeModel() { return g_typeModel; }

AbcTypeModel* abcTypeModel(ZvmCore* core) {
    AbcTypeModel* own = core != nullptr ? core->typeModel() : nullptr;
    return own != nullptr ? own : g_typeModel;
}
