// The type records of an ABC file: instances, classes, scripts, their traits and the method
// bodies, and the names the file defines.
#include <algorithm>

#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/AbcTypeModel.h"
#include "vm/core/CoreConstants.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainManager.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/MultinameTable.h"
#include "vm/core/Namespace.h"
#include "vm/core/NativeLibrary.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "vm/opcodes/AbcFormat.h"

using namespace abcformat;

uint32_t AbcDecoder::readTraitName(Multiname& name) {
    uint32_t index = readU30();
    if (index == 0 || index >= m_pool->multinameCount()) fail(kCpoolIndexRangeError);
    name = Multiname();
    m_pool->parseMultiname(m_pool->multinameOffsets().get(index), name);
    bool runtime = name.isAttribute() || name.isRuntimeNamespace() || name.isRuntimeName() || name.isTypeParameter();
    bool qualified = name.isQualified() || (m_pool->isBuiltin() && name.hasNamespaceSet());
    if (runtime || !qualified || name.name() == nullptr) fail(kCpoolEntryWrongTypeError);
    if (name.namespaceCount() == 0 || name.getNamespace(0) == nullptr) fail(kNamespaceMissingError);
    return index;
}

Traits* AbcDecoder::resolveTypeName(uint32_t index, bool allowVoid) {
    // The same lookup as every later reader's: the domain chain (cached where asked), then the
    // names this file defined so far.
    return m_pool->resolveTypeName(index, m_toplevel, allowVoid);
}

Traits* AbcDecoder::resolveBase(uint32_t index, const Multiname& declaring) {
    if (index >= m_pool->multinameCount()) fail(kCpoolIndexRangeError);
    // A base no domain defines throws 1014 from the lookup: the core keeps which class asked
    // for which base until a base resolves.
    if (index != 0) {
        Multiname base;
        m_pool->parseMultiname(m_pool->multinameOffsets().get(index), base);
        if (!base.isTypeParameter() && base.name() != nullptr)
            m_core->noteUnresolvedBase(declaring.getNamespace(0), declaring.name(), base);
    }
    Traits* type = resolveTypeName(index, false);
    m_core->clearUnresolvedBase();
    return type;
}

void AbcDecoder::bindInitialiser(uint32_t index, Traits* type, bool staticInit) {
    MethodInfo* init = m_pool->methods().get(index);
    if (m_declaringTypes.get(index) != nullptr) fail(kInitialiserTakenError);
    m_declaringTypes.set(index, type);
    m_model->bindMethod(init, type);
    m_model->setInit(type, init);
    if (staticInit) m_model->markMethod(init, AbcTypeModel::kStaticInit);
}

void AbcDecoder::readInstanceRecords() {
    m_classCount = readU30();
    if (m_classCount == 0) return;
    checkFits(m_classCount);
    if (m_model == nullptr) fail(kCorruptAbcError);
    Traits* classType = m_core->builtinType(typeSlot(kBuiltinClass));
    Traits* functionType = m_core->builtinType(typeSlot(kBuiltinFunction));
    for (uint32_t i = 0; i < m_classCount; ++i) {
        uint32_t position = offsetOf(m_position);
        Multiname name;
        readTraitName(name);
        Namespace* ns = name.getNamespace(0);

        Traits* base = resolveBase(readU30(), name);
        if (base != nullptr) {
            bool function = base == functionType && !m_pool->isBuiltin();
            if (m_model->isFinal(base) || base == classType || function) fail(kFinalBaseError);
            if (m_model->isInterface(base)) fail(kInterfaceBaseError);
        }
        uint8_t flags = readU8();
        Namespace* protectedNs = (flags & kInstanceProtectedNs) != 0 ? readNamespaceRef() : nullptr;
        uint32_t interfaces = readU30();
        if (interfaces > kMaxInterfaces) fail(kCorruptAbcError);
        for (uint32_t k = 0; k < interfaces; ++k) {
            uint32_t index = readU30();
            if (index == 0) fail(kNotInterfaceError);
            if (!m_model->isInterface(resolveTypeName(index, false))) fail(kNotInterfaceError);
        }
        uint32_t initIndex = readU30();
        methodAt(initIndex);

        uint32_t instanceSize = kDefaultInstanceSize;
        uint32_t slotOffset = 0;
        const NativeClassDescriptor* native = m_natives != nullptr ? m_natives->nativeClass(i) : nullptr;
        if (native != nullptr && native->instanceSize != 0) {
            instanceSize = native->instanceSize;
            slotOffset = native->instanceSlotOffset;
        } else {
            for (Traits* b = base; b != nullptr; b = m_model->baseOf(b)) {
                if (m_model->instanceSize(b) > kDefaultInstanceSize) {
                    instanceSize = m_model->instanceSize(b);
                    break;
                }
            }
        }
        uint8_t kind = (flags & kInstanceInterface) != 0 ? AbcTypeModel::kInterfaceType : AbcTypeModel::kInstanceType;
        Traits* type = readTraits({.base = base,
                                   .instanceSize = static_cast<uint16_t>(instanceSize),
                                   .slotOffset = static_cast<uint16_t>(slotOffset),
                                   .position = position,
                                   .kind = kind,
                                   .name = name.name(),
                                   .ns = ns,
                                   .protectedNs = protectedNs},
                                  (flags & kInstanceFinal) != 0);
        if (base == nullptr && m_core->builtinType(typeSlot(kBuiltinObject)) == nullptr) {
            m_core->setBuiltinType(typeSlot(kBuiltinObject), type);
        }
        if ((flags & kInstanceSealed) == 0) m_model->setDynamic(type);
        if (native != nullptr) m_model->setConstructionKind(type, native->flags[1] != 0, native->flags[0] != 0);
        bindInitialiser(initIndex, type, false);
        m_instanceTypes.set(i, type);
        m_instanceNames.set(i, name.name());
        m_instanceNamespaces.set(i, ns);
        m_protectedNamespaces.set(i, protectedNs);
        registerType(name.name(), ns, type);
    }
}

void AbcDecoder::readClassRecords() {
    for (uint32_t i = 0; i < m_classCount; ++i) {
        Traits* instanceType = m_instanceTypes.get(i);
        uint32_t position = offsetOf(m_position);
        uint32_t initIndex = readU30();
        methodAt(initIndex);
        const NativeClassDescriptor* native = m_natives != nullptr ? m_natives->nativeClass(i) : nullptr;
        bool nativeLayout = native != nullptr && native->classSize != 0;
        uint32_t size = nativeLayout ? native->classSize : kDefaultClassSize;
        uint32_t slotOffset = nativeLayout ? native->classSlotOffset : kDefaultClassSize;
        String* name = m_core->internString(m_core->concatStrings(m_instanceNames.get(i), m_core->cachedChar('$')));
        Traits* type = readTraits({.base = m_core->builtinType(typeSlot(kBuiltinClass)),
                                   .instanceSize = static_cast<uint16_t>(size),
                                   .slotOffset = static_cast<uint16_t>(slotOffset),
                                   .position = position,
                                   .kind = AbcTypeModel::kClassType,
                                   .name = name,
                                   .ns = m_instanceNamespaces.get(i),
                                   .protectedNs = m_protectedNamespaces.get(i)},
                                  true);
        m_model->setNativeClass(type, instanceType, nativeLayout ? native : nullptr);
        bindInitialiser(initIndex, type, true);
        m_model->setInstanceType(type, instanceType);
        m_model->setDynamic(type);
        m_pool->classes().set(i, type);
    }
}

void AbcDecoder::readScriptRecords() {
    uint32_t count = readU30();
    if (count == 0) return;
    checkFits(count);
    if (m_model == nullptr) fail(kCorruptAbcError);
    Namespace* publicNs = m_core->getVersionedNamespace(m_core->publicNamespace(), m_pool->apiVersion());
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t position = offsetOf(m_position);
        uint32_t initIndex = readU30();
        MethodInfo* init = methodAt(initIndex);
        if (m_declaringTypes.get(initIndex) != nullptr) fail(kInitialiserTakenError);
        Traits* type = readTraits({.base = m_core->builtinType(typeSlot(kBuiltinObject)),
                                   .instanceSize = kDefaultInstanceSize,
                                   .slotOffset = kDefaultInstanceSize,
                                   .position = position,
                                   .kind = AbcTypeModel::kScriptType,
                                   .name = m_core->constantString(kGlobalString),
                                   .ns = publicNs,
                                   .scriptInit = init},
                                  true);
        m_model->setDynamic(type);
        bindInitialiser(initIndex, type, true);
        m_pool->scripts().add(init);
    }
}

void AbcDecoder::readMethodBodies() {
    uint32_t count = readU30();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = readU30();
        MethodInfo* method = methodAt(index);
        uint32_t bodyPosition = offsetOf(m_position);
        for (int field = 0; field < 4; ++field) readU30();  // limits, read by the verifier
        uint32_t codeLength = readU30();
        if (codeLength == 0) fail(kEmptyBodyError);
        if (m_position >= m_end || codeLength >= static_cast<uint32_t>(m_end - m_position)) fail(kCorruptAbcError);
        m_position += codeLength;
        uint32_t exceptions = readU30();
        if (exceptions != 0) m_model->markMethod(method, AbcTypeModel::kHasExceptions);
        for (uint32_t e = 0; e < exceptions; ++e) {
            for (int field = 0; field < 4; ++field) readU30();
            // Index 0 (no variable name) needs no entry: a file without names may catch.
            const uint32_t variableName = readU30();
            if (variableName != 0 && variableName >= m_pool->multinameCount()) fail(kCpoolIndexRangeError);
        }
        if ((method->flags() & kMethodNative) != 0) fail(kNativeBodyError);
        Traits* declaring = m_declaringTypes.get(index);
        if (declaring != nullptr && m_model->isInterface(declaring)) fail(kInterfaceBodyError);
        if (m_hasBody.get(index) != 0) fail(kSecondBodyError);
        m_hasBody.set(index, 1);
        m_model->setBodyPosition(method, bodyPosition);

        const uint8_t* traitsAt = m_position;
        if (readU30() != 0 || (method->flags() & kMethodNeedActivation) != 0) {
            m_position = traitsAt;
            Traits* activation = readTraits({.instanceSize = kDefaultInstanceSize,
                                             .slotOffset = kDefaultInstanceSize,
                                             .position = offsetOf(traitsAt),
                                             .kind = AbcTypeModel::kActivationType},
                                            true);
            m_model->setActivationType(method, activation);
        }
    }
}

Namespace* AbcDecoder::versionedNamespace(const Multiname& name, Namespace* first) {
    if (first->kind() == NamespaceKind::Private) return first;
    int32_t version = ZvmCore::kUnversioned;
    for (uint32_t n = 0; n < name.namespaceCount(); ++n) {
        Namespace* ns = name.getNamespace(n);
        if (ns != nullptr) version = std::min(version, m_core->apiVersion(ns->apiVersion()));
    }
    return m_core->getVersionedNamespace(first, version);
}

Traits* AbcDecoder::readTraits(AbcTypeModel::TypeRequest request, bool final) {
    uint32_t count = readU30();
    checkFits(count);
    if (request.base != nullptr && request.kind == AbcTypeModel::kInterfaceType) fail(kInterfaceBaseError);
    if (m_model == nullptr) fail(kCorruptAbcError);
    request.pool = m_pool;
    Traits* type = m_model->newTraits(request);
    if (type == nullptr) fail(kCorruptAbcError);
    m_collected.clear();

    for (uint32_t t = 0; t < count; ++t) {
        Multiname name;
        uint32_t nameIndex = readTraitName(name);
        Namespace* first = name.getNamespace(0);
        uint8_t kindByte = readU8();
        uint8_t kind = kindByte & 0x0F;
        uint8_t attributes = kindByte & 0xF0;
        uint32_t classIndex = 0;
        MethodInfo* method = nullptr;
        uint32_t methodIndex = 0;
        switch (kind) {
        case kTraitSlot:
        case kTraitConst:
            readU30();  // slot id
            // Type 0 is any type and needs no entry.
            if (const uint32_t type = readU30(); type != 0 && type >= m_pool->multinameCount()) {
                fail(kCpoolIndexRangeError);
            }
            if (readU30() != 0) readU8();
            break;
        case kTraitMethod:
        case kTraitGetter:
        case kTraitSetter:
            readU30();  // dispatch id
            methodIndex = readU30();
            method = methodAt(methodIndex);
            break;
        case kTraitClass:
            readU30();  // slot id
            classIndex = readU30();
            break;
        default: fail(kIllegalTraitKindError);
        }
        bool needsDxns = false;
        int64_t execPolicy = -1;
        uint32_t metadataPosition = 0;
        if ((attributes & kTraitHasMetadata) != 0) {
            metadataPosition = offsetOf(m_position);
            uint32_t entries = readU30();
            for (uint32_t m = 0; m < entries; ++m) {
                uint32_t metadata = readU30();
                if (metadata >= m_metadataNames.length()) fail(kCorruptAbcError);
                String* metadataName = m_metadataNames.get(metadata);
                if (metadataName == m_needsDxns) needsDxns = true;
                if (metadataName == m_execPolicy) execPolicy = metadata;
            }
        }
        Namespace* defined = request.scriptInit != nullptr ? versionedNamespace(name, first) : nullptr;
        if (request.scriptInit != nullptr && kind != kTraitMethod && kind != kTraitGetter && kind != kTraitSetter) {
            registerDefinition(name.name(), defined, request.scriptInit);
        }
        if (kind == kTraitClass) {
            if (classIndex >= m_classCount) fail(kClassIndexError);
            if (classIndex >= m_pool->classes().length()) fail(kClassNotYetDefinedError);
            Traits* instanceType = m_instanceTypes.get(classIndex);
            if (request.scriptInit != nullptr && first->kind() != NamespaceKind::Private) {
                registerType(name.name(), defined, instanceType);
            }
            if ((attributes & kTraitHasMetadata) != 0) {
                Traits* holder = request.scriptInit != nullptr ? instanceType : m_pool->classes().get(classIndex);
                m_model->setMetadataPosition(holder, metadataPosition);
            }
        }
        if (method != nullptr) {
            if (m_core->methodNamesEnabled()) m_pool->methodNames().set(methodIndex, -static_cast<int32_t>(nameIndex));
            m_collected.add(methodIndex);
            uint32_t marks = 0;
            if (kind == kTraitGetter) marks |= AbcTypeModel::kGetter;
            if (kind == kTraitSetter) marks |= AbcTypeModel::kSetter;
            if ((attributes & kTraitFinal) != 0 || final) marks |= AbcTypeModel::kFinal;
            if ((attributes & kTraitOverride) != 0) marks |= AbcTypeModel::kOverride;
            if (needsDxns) marks |= AbcTypeModel::kNeedsDxns;
            if (marks != 0) m_model->markMethod(method, marks);
            if (execPolicy >= 0) readExecPolicy(static_cast<uint32_t>(execPolicy), method);
            if (request.scriptInit != nullptr) registerDefinition(name.name(), defined, request.scriptInit);
        }
    }
    if (final) m_model->setFinal(type);
    m_model->checkBindings(type, m_toplevel);
    // A method record serves one type only.
    for (uint32_t c = 0; c < m_collected.length(); ++c) {
        uint32_t index = m_collected.get(c);
        if (m_declaringTypes.get(index) != nullptr) fail(kCorruptAbcError);
        m_declaringTypes.set(index, type);
        m_model->bindMethod(m_pool->methods().get(index), type);
    }
    return type;
}

void AbcDecoder::readExecPolicy(uint32_t metadataIndex, MethodInfo* method) {
    const uint8_t* resume = m_position;
    m_position = m_start + m_pool->metadataOffsets().get(metadataIndex);
    readU30();  // the name, checked with the record
    uint32_t items = readU30();
    const uint8_t* keys = m_position;
    for (uint32_t k = 0; k < items; ++k) {
        if (readU30() >= m_pool->stringCount()) fail(kCorruptAbcError);
    }
    const uint8_t* values = m_position;
    for (uint32_t k = 0; k < items; ++k) {
        if (readU30() >= m_pool->stringCount()) fail(kCorruptAbcError);
    }
    for (uint32_t k = 0; k < items; ++k) {
        m_position = keys;
        String* key = m_pool->getString(readU30());
        keys = m_position;
        m_position = values;
        String* value = m_pool->getString(readU30());
        values = m_position;
        if (key != m_osr) continue;
        if (value != m_lastPolicyValue) {
            uint32_t number = 0;
            if (!value->parseIndex(number)) fail(kCorruptAbcError);
            m_lastPolicyValue = value;
            m_lastPolicyNumber = number;
        }
        if (m_core->osrEnabled() && (method->flags() & kMethodNative) == 0) {
            m_model->setOsrThreshold(method, m_lastPolicyNumber);
        }
    }
    m_position = resume;
}

void AbcDecoder::registerType(String* name, Namespace* ns, Traits* type) {
    // The first definition of a name wins, and none that the domain chain already has.
    DomainManager(m_core).addPrivateTraits(m_pool, name, ns, type);
}

void AbcDecoder::registerDefinition(String* name, Namespace* ns, MethodInfo* scriptInit) {
    DomainManager(m_core).addPrivateScript(m_pool, name, ns, scriptInit);
}

void AbcDecoder::publishDefinitions() {
    m_pool->setDefinitionsPending(false);
    if (m_domain == nullptr) return;
    DomainManager names(m_core);
    TraitsTable* types = m_pool->loadedTraits();
    for (uint32_t i = types->nextIndex(0); i != 0; i = types->nextIndex(i)) {
        names.addNamedTraits(m_pool, types->keyAt(i), types->nsAt(i), types->valueAt(i));
    }
    ScriptTable* scripts = m_pool->loadedScripts();
    for (uint32_t i = scripts->nextIndex(0); i != 0; i = scripts->nextIndex(i)) {
        names.addNamedScript(m_pool, scripts->keyAt(i), scripts->nsAt(i), scripts->valueAt(i));
    }
}
