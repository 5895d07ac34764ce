#include "vm/core/MethodInfo.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcTrustedRead.h"
#include "vm/core/ExecutionManager.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/StringBuffer.h"
#include "vm/core/TextWriter.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kMaxParams = 1 << 24;
constexpr int32_t kValueSize = 8;

}  // namespace

// ---- MethodSignature

MethodSignature* MethodSignature::create(zvm::GC* gc, int32_t paramCount, int32_t optionalCount) {
    if (paramCount < 0 || optionalCount < 0 || paramCount > kMaxParams || optionalCount > kMaxParams) {
        zvm::GCHeap::signalObjectTooLarge();
    }
    size_t entries = size_t(paramCount) + 1 + size_t(optionalCount);
    size_t bytes = sizeof(MethodSignature) + sizeof(uintptr_t) * (entries - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    return ::new (memory) MethodSignature(paramCount, optionalCount);
}

MethodSignature::MethodSignature(int32_t paramCount, int32_t optionalCount)
    : m_paramCount(paramCount), m_optionalCount(optionalCount) {}

void MethodSignature::setType(int32_t i, Traits* t) {
    zvm::GC::GetGC(this)->writeBarrier(this, reinterpret_cast<void**>(&m_entries[i]), t);
}

bool MethodSignature::gcTrace(zvm::GC* gc, size_t cursor) {
    KeepAliveItem::gcTrace(gc, cursor);
    m_returnTraits.gcTrace(gc);
    // Types are untagged pointers; the defaults are tagged atoms their pool keeps.
    int32_t entries = m_paramCount + 1 + m_optionalCount;
    for (int32_t i = 0; i < entries; ++i) {
        if ((m_entries[i] & kAtomTagMask) == 0) gc->markItem(reinterpret_cast<const void*>(m_entries[i]));
    }
    return false;
}

// ---- MethodInfo

namespace {

ExecutionManager* managerOf(AbcPool* pool) {
    return pool != nullptr && pool->core() != nullptr ? pool->core()->executionManager() : nullptr;
}

}  // namespace

MethodInfo::MethodInfo(int32_t methodIndex, AbcPool* pool, const uint8_t* recordPos, uint8_t flags,
                       const NativeMethodEntry* native)
    : m_recordPos(recordPos), m_bodyPos(nullptr), m_methodIndex(methodIndex), m_flags(flags | kAbcBody),
      m_invoker(nullptr), m_nativeEntry(nullptr), m_countdown(0), m_execFlags(0) {
    m_pool = pool;
    setNativeThunks(native);
    if (ExecutionManager* manager = managerOf(pool)) manager->notifyMethodCreated(this, native);
}

MethodInfo::MethodInfo(Traits* declarer, const uint8_t* body)
    : m_recordPos(nullptr), m_bodyPos(body), m_methodIndex(-1), m_flags(kAbcBody | kResolved), m_invoker(nullptr),
      m_nativeEntry(nullptr), m_countdown(0), m_execFlags(0) {
    m_declarer.setTraits(declarer);
    m_pool = declarer->pool();
    if (ExecutionManager* manager = managerOf(m_pool)) manager->notifyMethodCreated(this, nullptr);
}

int32_t MethodInfo::compiledNativeEntryOffset() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return static_cast<int32_t>(offsetof(MethodInfo, m_nativeEntry));
#pragma GCC diagnostic pop
}

bool MethodInfo::setDeclaringTraits(Traits* declarer) {
    m_flags |= kDeclarerBound;
    if (!m_declarer.isNull()) return false;
    m_declarer.setTraits(declarer);
    m_flags |= kNeedsDeclarer;
    return true;
}

MethodSignature* MethodInfo::rebuildSignature() {
    MethodSignature* s = buildSignature(nullptr);
    keepSignature(s);
    return s;
}

void MethodInfo::resolveSignature(Toplevel* toplevel) {
    if (isResolved() || m_pool == nullptr) return;
    MethodSignature* s = buildSignature(toplevel);
    if ((m_flags & kNative) == 0 && (s->frameSize() < 0 || s->localCount() < 0 || s->maxScope() < 0)) {
        AbcPool::verifyError(toplevel, kCorruptAbcError);
    }
    Traits* receiver = s->paramTraits(0);
    if (receiver != nullptr && receiver->isInterface()) m_flags &= ~kAbcBody;
    m_flags |= kResolved;
    keepSignature(s);
    if (ExecutionManager* manager = managerOf(m_pool)) manager->notifyMethodResolved(this);
}

void MethodInfo::keepSignature(MethodSignature* s) {
    ZvmCore* core = m_pool->core();
    m_signature = core->gc()->getWeakRef(s);
    core->signatureCache()->add(s);
}

MethodSignature* MethodInfo::buildSignature(Toplevel* toplevel) {
    ZvmCore* core = m_pool->core();
    zvm::GC* gc = core->gc();
    Traits* receiver = (m_flags & kNeedsDeclarer) != 0 ? m_declarer.traits() : core->builtinType(kBuiltinObject + 1);
    const uint8_t* end = m_pool->abcEnd();
    auto readBody = [&](MethodSignature* s) {
        const uint8_t* at = m_bodyPos;
        // Synthesized bodies lie outside the file's bytes.
        const uint8_t* bodyEnd = at >= m_pool->abcStart() && at < end ? end : at + 16;
        s->m_maxStack = static_cast<int32_t>(readCheckedU30(at, bodyEnd));
        s->m_localCount = static_cast<int32_t>(readCheckedU30(at, bodyEnd));
        int32_t init = static_cast<int32_t>(readCheckedU30(at, bodyEnd));
        int32_t max = static_cast<int32_t>(readCheckedU30(at, bodyEnd));
        s->m_maxScope = max - init;
        s->m_codeLength = readCheckedU30(at, bodyEnd);
        s->m_codeStart = at;
    };
    if (m_recordPos == nullptr) {
        MethodSignature* s = MethodSignature::create(gc, 0, 0);
        s->m_returnTraits = core->builtinType(kBuiltinVoid + 1);
        s->setType(0, m_declarer.traits());
        if (m_bodyPos != nullptr) readBody(s);
        s->m_maxScope = 0;
        s->m_frameSize = s->m_localCount + s->m_maxStack;
        s->m_restOffset = kValueSize;
        return s;
    }
    const uint8_t* at = m_recordPos;
    uint32_t paramCount = readCheckedU30(at, end);
    uint32_t returnIndex = readCheckedU30(at, end);
    // Every parameter type takes at least one byte.
    if (paramCount > static_cast<uint32_t>(end - at)) AbcPool::verifyError(toplevel, kCorruptAbcError);
    const uint8_t* params = at;
    for (uint32_t i = 0; i < paramCount; ++i) readCheckedU30(at, end);
    readCheckedU30(at, end);  // name
    if (at < end) ++at;       // flags: the loader gave them
    const uint8_t* types = params;
    uint32_t untyped = 0;
    for (uint32_t i = 0; i < paramCount; ++i) {
        if (readCheckedU30(types, end) == 0) ++untyped;
    }
    if (untyped == paramCount) m_flags |= kAllParamsUntyped;
    // A function closure without declared types takes any number of arguments up to its
    // parameters, each undefined when missing. The flags stay for signatures rebuilt later.
    if ((m_flags & kFunctionClosure) != 0) {
        if (paramCount == 0) {
            m_flags |= kIgnoreRest;
        } else if (untyped == paramCount && returnIndex == 0 && (m_flags & kHasOptional) == 0) {
            m_flags |= kAllOptionalUndefined | kIgnoreRest | kHasOptional;
        }
    }
    uint32_t optionalCount = 0;
    if ((m_flags & kAllOptionalUndefined) != 0) {
        optionalCount = paramCount;
    } else if ((m_flags & kHasOptional) != 0) {
        optionalCount = readCheckedU30(at, end);
        if (optionalCount > paramCount) AbcPool::verifyError(toplevel, kCorruptAbcError);
    }
    MethodSignature* s =
        MethodSignature::create(gc, static_cast<int32_t>(paramCount), static_cast<int32_t>(optionalCount));
    s->setType(0, receiver);
    s->m_returnTraits = m_pool->resolveTypeName(returnIndex, toplevel, true);
    for (uint32_t i = 0; i < paramCount; ++i) {
        uint32_t typeIndex = readCheckedU30(params, end);
        s->setType(static_cast<int32_t>(i + 1), m_pool->resolveTypeName(typeIndex, toplevel, false));
    }
    for (uint32_t i = 0; i < optionalCount && (m_flags & kAllOptionalUndefined) != 0; ++i) {
        s->setDefault(static_cast<int32_t>(i), kUndefinedAtom);
    }
    for (uint32_t i = 0; i < optionalCount && (m_flags & kAllOptionalUndefined) == 0; ++i) {
        uint32_t valueIndex = readCheckedU30(at, end);
        uint8_t kind = at < end ? *at++ : 0;
        Traits* type = s->paramTraits(static_cast<int32_t>(paramCount - optionalCount + 1 + i));
        BuiltinType code = type != nullptr ? type->builtinType() : kBuiltinAny;
        s->setDefault(static_cast<int32_t>(i), m_pool->getDefaultValue(toplevel, valueIndex, kind, code, type));
    }
    if ((m_flags & kNative) == 0 && m_bodyPos != nullptr) readBody(s);
    s->m_frameSize = s->m_localCount + s->m_maxScope + s->m_maxStack;
    s->m_restOffset = kValueSize * static_cast<int32_t>(paramCount + 1);
    s->m_native = (m_flags & kNative) != 0 ? 1 : 0;
    s->m_allowExtraArgs = (m_flags & (kNeedArguments | kNeedRest | kIgnoreRest)) != 0 ? 1 : 0;
    return s;
}

void MethodInfo::makeUntypedFunctionSignature(Toplevel* toplevel, ScopeTypeChain* scope) {
    if ((m_flags & kDeclarerBound) != 0) AbcPool::verifyError(toplevel, kCorruptAbcError);
    m_flags |= kFunctionClosure;
    resolveSignature(toplevel);
    m_declarer.setScope(scope);
}

bool MethodInfo::isClassInitializerOf() const {
    Traits* declarer = declaringTraits();
    return declarer != nullptr && declarer->init() == this;
}

uint32_t MethodInfo::codeLength() const {
    if (m_bodyPos == nullptr) return 0;
    const uint8_t* at = m_bodyPos;
    const uint8_t* end = at + 5 * 5;
    if (m_pool != nullptr && at >= m_pool->abcStart() && at < m_pool->abcEnd()) end = m_pool->abcEnd();
    for (int i = 0; i < 4; ++i) readCheckedU30(at, end);
    return readCheckedU30(at, end);
}

namespace {

// Local, constant, stack, scope and return instructions, debug records and nop.
bool isSimpleOpcode(uint8_t op) {
    switch (op) {
    case 0x01:
    case 0x02:
    case 0x08:
    case 0x09:
    case 0x1D:
    case 0x20:
    case 0x21:
    case 0x47:
    case 0x62:
    case 0x63:
    case 0x64:
    case 0x65:
    case 0x67:
    case 0x6E:
    case 0x95:
    case 0x96: return true;
    default: return (op >= 0x24 && op <= 0x31) || (op >= 0xD0 && op <= 0xD7) || (op >= 0xEF && op <= 0xF3);
    }
}

}  // namespace

bool MethodInfo::isSimpleBody() {
    if ((m_flags & kSimpleBody) != 0) return true;
    if ((m_flags & kNotSimpleBody) != 0) return false;
    bool simple = (m_flags & kAbcBody) != 0 &&
                  (m_flags & (kNeedArguments | kNeedActivation | kNeedRest | kNative | kSetDxns)) == 0 &&
                  m_bodyPos != nullptr && m_pool != nullptr && m_bodyPos >= m_pool->abcStart() &&
                  m_bodyPos < m_pool->abcEnd();
    if (simple) {
        const uint8_t* at = m_bodyPos;
        const uint8_t* end = m_pool->abcEnd();
        for (int i = 0; i < 4; ++i) readCheckedU30(at, end);
        uint32_t length = readCheckedU30(at, end);
        const uint8_t* codeEnd = length <= static_cast<uint32_t>(end - at) ? at + length : end;
        while (simple && at < codeEnd) {
            uint8_t op = *at;
            simple = isSimpleOpcode(op) && skipInstruction(&at, codeEnd);
        }
    }
    m_flags |= simple ? kSimpleBody : kNotSimpleBody;
    return simple;
}

void MethodInfo::boxArguments(ZvmCore* core, int32_t argc, const uint64_t* values, Atom* out) {
    MethodSignature* s = getMethodSignature();
    if (argc < 0 || s == nullptr) return;
    for (int32_t i = 0; i <= argc; ++i) {
        uint64_t word = values[i];
        Traits* type = i <= s->paramCount() ? s->paramTraits(i) : nullptr;
        BuiltinType code = type != nullptr ? type->builtinType() : kBuiltinAny;
        switch (code) {
        case kBuiltinAny:
        case kBuiltinObject:
        case kBuiltinVoid: out[i] = static_cast<Atom>(word); break;
        case kBuiltinBoolean: out[i] = word != 0 ? kTrueAtom : kFalseAtom; break;
        case kBuiltinInt: out[i] = ZvmCore::intToAtom(static_cast<int32_t>(word)); break;
        case kBuiltinUint: out[i] = ZvmCore::uintToAtom(static_cast<uint32_t>(word)); break;
        case kBuiltinNumber: {
            double d;
            std::memcpy(&d, &word, sizeof d);
            out[i] = core->doubleToAtom(d);
            break;
        }
        case kBuiltinString: out[i] = static_cast<Atom>(word) | kStringType; break;
        case kBuiltinNamespace: out[i] = static_cast<Atom>(word) | kNamespaceType; break;
        default: out[i] = static_cast<Atom>(word) | kObjectType; break;
        }
    }
}

void MethodInfo::writeCallName(TextWriter& writer) const { writer.writeMethodInfo(this); }

namespace {
// The builtin vector types' script names and the internal names they have in the builtin library.
constexpr std::pair<std::string_view, std::string_view> kVectorNames[] = {
    {"Vector.<Number>", "Vector$double"},
    {"Vector.<int>", "Vector$int"},
    {"Vector.<uint>", "Vector$uint"},
    {"Vector.<*>", "Vector$object"},
};

void writeWithInternalVectorNames(TextWriter& writer, ZvmCore* core, const Traits* type, bool includeAllNamespaces) {
    StringBuffer formatted(core->gc());
    TextWriter into(core);
    into.setOutput(&formatted);
    type->format(into, includeAllNamespaces);
    std::string named(formatted.c_str(), static_cast<size_t>(formatted.length()));
    for (const auto& [script, internal] : kVectorNames) {
        for (size_t at = named.find(script); at != std::string::npos; at = named.find(script, at + internal.size()))
            named.replace(at, script.size(), internal);
    }
    writer.writeCString(named.c_str());
}
}  // namespace

String* MethodInfo::getMethodName(const Traits* declarer, bool includeAllNamespaces) const {
    ZvmCore* core = m_pool != nullptr ? m_pool->core() : declarer != nullptr ? declarer->core() : nullptr;
    if (core == nullptr) return m_name;
    String* name = m_name;
    if (name == nullptr && core->methodNamesEnabled() && m_pool != nullptr && m_methodIndex >= 0) {
        name = m_pool->getMethodInfoName(static_cast<uint32_t>(m_methodIndex));
        if (name != nullptr && name->length() == 0) name = core->constantString(kAnonymousString);
    }
    if (declarer != nullptr) {
        const bool initializer = declarer->init() == this;
        if (initializer || name != nullptr) {
            StringBuffer text(core->gc());
            TextWriter writer(core);
            writer.setOutput(&text);
            if (core->internalVectorNames()) {
                writeWithInternalVectorNames(writer, core, declarer, includeAllNamespaces);
            } else {
                declarer->format(writer, includeAllNamespaces);
            }
            if (initializer) {
                if (declarer->posType() == Traits::kClassTraits) writer.writeCString("cinit");
                if (declarer->posType() == Traits::kScriptTraits) writer.writeCString("$init");
            } else {
                writer.writeCString((m_flags & kGetter) != 0 ? "/get " : (m_flags & kSetter) != 0 ? "/set " : "/");
                writer.writeString(name);
            }
            return core->newStringUTF8(text.c_str(), static_cast<int32_t>(text.length()));
        }
    } else if (name != nullptr) {
        return name;
    }
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "MethodInfo-%d", m_methodIndex);
    return core->newStringUTF8(fallback, static_cast<int32_t>(std::strlen(fallback)));
}
