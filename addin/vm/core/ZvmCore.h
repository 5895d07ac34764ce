#pragma once
// The engine object, as far as strings, lists and text need it: its collector, the shared empty
// and one-character strings, the compatibility record of the running code, the string factories
// and the atom barriers. The rest of the engine fills in around it.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/CompatFlags.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"

class KeepAliveCache;
class String;

class ZvmCore {
public:
    static constexpr int kCachedChars = 128;

    // The calling thread has entered gc.
    explicit ZvmCore(zvm::GC* gc);
    ~ZvmCore();
    ZvmCore(const ZvmCore&) = delete;
    ZvmCore& operator=(const ZvmCore&) = delete;

    zvm::GC* gc() const { return m_gc; }
    // Null while the core sets them up; afterwards every creation path returns these.
    String* emptyString() const { return m_emptyString; }
    String* cachedChar(uint32_t c) const { return m_cachedChars[c]; }

    // The record of the innermost script code; the core's default record while none runs.
    const CompatFlags& currentBugCompatibility() const { return m_defaultCompat; }
    CompatFlags& defaultBugCompatibility() { return m_defaultCompat; }

    // Negative lengths: up to the terminating NUL.
    String* newStringLatin1(const char* text, int32_t length = -1);
    String* newStringUTF16(const char16_t* units, int32_t length = -1);
    // Null when strict decoding refuses the bytes.
    String* newStringUTF8(const char* bytes, int32_t length = -1, bool strict = false);
    // A static string over the caller's NUL-terminated Latin-1 text, no copy.
    String* newConstantString(const char* text);
    String* newIntString(int32_t value);
    // ToString; null and undefined give "null" and "undefined". Objects and namespaces arrive with
    // the object model.
    String* string(Atom atom);
    // A null operand reads as "null".
    String* concatStrings(String* left, String* right);

    // Making and reading atoms (AtomConversions.cpp). Integral doubles of the 32-bit signed range,
    // except -0, become integer atoms; other doubles are boxed.
    static Atom intToAtom(int32_t value) { return intToAtomFast(value); }
    static Atom uintToAtom(uint32_t value) { return intToAtomFast(static_cast<int64_t>(value)); }
    Atom doubleToAtom(double value);
    static double atomToDouble(Atom atom);
    // ToNumber, ToInt32 and ToBoolean, as values and as atoms.
    double number(Atom atom) const;
    Atom numberAtom(Atom atom);
    int32_t integer(Atom atom) const;
    static int32_t doubleToInt32(double value);
    static uint32_t doubleToUint32(double value) { return static_cast<uint32_t>(doubleToInt32(value)); }
    static bool boolean(Atom atom);
    static Atom booleanAtom(Atom atom) { return boolean(atom) ? kTrueAtom : kFalseAtom; }
    // As string, except that null and undefined give null.
    String* coerce_s(Atom atom);
    // As string, except that every object gives "null": no script code runs.
    String* safeString(Atom atom);
    String* doubleToString(double value);
    // Objects give their default value; other atoms come back unchanged.
    Atom primitive(Atom atom) const;
    // The operators ==, === and < (true, false, or undefined when a side is NaN) and typeof.
    Atom equals(Atom a, Atom b) const;
    static Atom stricteq(Atom a, Atom b);
    Atom compare(Atom a, Atom b) const;
    String* _typeof(Atom atom);
    // The increment instructions: a 54-bit integer sum stays an integer atom; the other form
    // wraps at 32 bits.
    Atom increment_d(Atom atom, int32_t delta);
    Atom increment_i(Atom atom, int32_t delta) const;
    // The engine's NaN atom.
    Atom nanAtom() const { return m_nanAtom; }

    // The keep-alive caches of derived tables: bindings (32), metadata (1), signatures (32).
    KeepAliveCache* bindingsCache() const { return m_bindingsCache; }
    KeepAliveCache* metadataCache() const { return m_metadataCache; }
    KeepAliveCache* signatureCache() const { return m_signatureCache; }
    // Each cache is emptied and takes its new limit (0: none).
    void setCacheSizes(uint16_t bindings, uint16_t metadata, uint16_t signatures);
    void flushCaches();
    // Loading code makes the type tables stale; signatures stay.
    void flushBindingCaches();

    // Stores of atoms into fields of collected objects: the old counted atom is released, the new
    // one gains a reference, and a marked container is queued again for any pointer atom.
    static void atomWriteBarrier(zvm::GC* gc, const void* container, Atom* slot, Atom atom);
    // The same for a field that held nothing.
    static void atomWriteBarrierInit(zvm::GC* gc, const void* container, Atom* slot, Atom atom);
    static void clearAtomSlot(Atom* slot);
    static void releaseAtom(Atom atom);
    // Release every atom of the array and fill it with 0, or with the null object atom.
    static void decrementAtomRegion(Atom* atoms, int32_t count);
    static void decrementAtomRegionToNull(Atom* atoms, int32_t count);

private:
    class Root : public zvm::GCRoot {
    public:
        explicit Root(ZvmCore& core) : zvm::GCRoot(core.m_gc, zvm::GCExactRoot{}), m_core(core) {}
        bool trace(zvm::GC* gc, size_t) override;

    private:
        ZvmCore& m_core;
    };

    zvm::GC* m_gc;
    CompatFlags m_defaultCompat;
    String* m_emptyString = nullptr;
    String* m_cachedChars[kCachedChars] = {};
    String* m_nullString = nullptr;
    Atom m_nanAtom = kEmptyAtom;
    KeepAliveCache* m_bindingsCache = nullptr;
    KeepAliveCache* m_metadataCache = nullptr;
    KeepAliveCache* m_signatureCache = nullptr;
    Root m_root;
};
