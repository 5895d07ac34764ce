#include "vm/core/ZvmCore.h"

#include <array>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <limits>

#include "vm/core/KeepAliveCache.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"

namespace {

constexpr int kMaxCores = 64;
constexpr uint32_t kBindingsCacheLimit = 32;
constexpr uint32_t kMetadataCacheLimit = 1;
constexpr uint32_t kSignatureCacheLimit = 32;

struct CoreEntry {
    std::atomic<zvm::GC*> gc{nullptr};
    std::atomic<ZvmCore*> core{nullptr};
};
CoreEntry gCores[kMaxCores];

constexpr std::array<char, ZvmCore::kCachedChars> makeAscii() {
    std::array<char, ZvmCore::kCachedChars> chars{};
    for (int i = 0; i < ZvmCore::kCachedChars; ++i) chars[static_cast<size_t>(i)] = static_cast<char>(i);
    return chars;
}
constexpr std::array<char, ZvmCore::kCachedChars> kAscii = makeAscii();

// A shared string stays out of the zero-count table for the core's life; the root marks it.
String* keep(String* s) {
    s->incrementRef();
    return s;
}

}  // namespace

ZvmCore* coreOf(zvm::GC* gc) {
    for (CoreEntry& entry : gCores) {
        if (entry.gc.load(std::memory_order_acquire) == gc) return entry.core.load(std::memory_order_acquire);
    }
    return nullptr;
}

ZvmCore::ZvmCore(zvm::GC* gc) : m_gc(gc), m_root(*this) {
    bool registered = false;
    for (CoreEntry& entry : gCores) {
        zvm::GC* expected = nullptr;
        if (entry.gc.compare_exchange_strong(expected, gc)) {
            entry.core.store(this, std::memory_order_release);
            registered = true;
            break;
        }
    }
    if (!registered) zvm::GCHeap::signalInconsistentHeapState("too many script cores");
    // Built before they are published, so these come out as ordinary static strings.
    String* empty = keep(String::createLatin1(this, "", 0, String::k8, true));
    for (int c = 0; c < kCachedChars; ++c) {
        m_cachedChars[c] = keep(String::createLatin1(this, &kAscii[static_cast<size_t>(c)], 1, String::k8, true));
    }
    m_nullString = keep(String::createLatin1(this, "null", 4, String::k8, true));
    m_emptyString = empty;
    m_nanAtom = doubleToAtom(std::numeric_limits<double>::quiet_NaN());
    m_bindingsCache = new (gc) KeepAliveCache(kBindingsCacheLimit, gc);
    m_metadataCache = new (gc) KeepAliveCache(kMetadataCacheLimit, gc);
    m_signatureCache = new (gc) KeepAliveCache(kSignatureCacheLimit, gc);
}

void ZvmCore::setCacheSizes(uint16_t bindings, uint16_t metadata, uint16_t signatures) {
    m_bindingsCache->setLimit(bindings);
    m_metadataCache->setLimit(metadata);
    m_signatureCache->setLimit(signatures);
}

void ZvmCore::flushCaches() {
    flushBindingCaches();
    m_signatureCache->flush();
}

void ZvmCore::flushBindingCaches() {
    m_bindingsCache->flush();
    m_metadataCache->flush();
}

ZvmCore::~ZvmCore() {
    for (CoreEntry& entry : gCores) {
        if (entry.core.load(std::memory_order_acquire) == this) {
            entry.core.store(nullptr, std::memory_order_release);
            entry.gc.store(nullptr, std::memory_order_release);
        }
    }
    flushCaches();
    m_emptyString->decrementRef();
    m_nullString->decrementRef();
    for (String*& s : m_cachedChars) {
        s->decrementRef();
        s = nullptr;
    }
    m_emptyString = m_nullString = nullptr;
}

bool ZvmCore::Root::trace(zvm::GC* gc, size_t) {
    gc->markItem(m_core.m_emptyString);
    gc->markItem(m_core.m_nullString);
    for (String* s : m_core.m_cachedChars) gc->markItem(s);
    gc->markItem(atomPtr(m_core.m_nanAtom));
    gc->markItem(m_core.m_bindingsCache);
    gc->markItem(m_core.m_metadataCache);
    gc->markItem(m_core.m_signatureCache);
    return false;
}

String* ZvmCore::newStringLatin1(const char* text, int32_t length) { return String::createLatin1(this, text, length); }

String* ZvmCore::newStringUTF16(const char16_t* units, int32_t length) {
    return String::createUTF16(this, units, length);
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

String* ZvmCore::concatStrings(String* left, String* right) {
    return String::append(left != nullptr ? left : m_nullString, right != nullptr ? right : m_nullString);
}

String* ZvmCore::string(Atom atom) {
    switch (atomKind(atom)) {
        case kStringType:
            if (!atomIsNull(atom)) return static_cast<String*>(atomPtr(atom));
            break;
        case kSpecialType:
            return newConstantString("undefined");
        case kBooleanType:
            return newConstantString(atom == kTrueAtom ? "true" : "false");
        case kIntegerType: {
            char text[24];
            int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(atomToInt(atom)));
            return String::createLatin1(this, text, n);
        }
        case kDoubleType:
            return doubleToString(atomToDouble(atom));
        case kNamespaceType:
            if (!atomIsNull(atom)) {
                String* uri = static_cast<Namespace*>(atomPtr(atom))->uri();
                return uri != nullptr ? uri : m_emptyString;
            }
            break;
        default:
            break;
    }
    if (atomIsNull(atom)) return m_nullString;
    assert(!"no string form for this atom yet");
    return m_emptyString;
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
