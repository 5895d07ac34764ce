#pragma once
// The engine object, as far as strings, lists and text need it: its collector, the shared empty
// and one-character strings, the compatibility record of the running code, the string factories
// and the atom barriers. The rest of the engine fills in around it.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/CompatFlags.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"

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
    // The text of a null, undefined, boolean, integer or string atom. Boxed doubles, objects and
    // namespaces arrive with the number formatter and the object model.
    String* string(Atom atom);
    // A null operand reads as "null".
    String* concatStrings(String* left, String* right);

    // Stores of atoms into fields of collected objects: the old counted atom is released, the new
    // one gains a reference, and a marked container is queued again for any pointer atom.
    static void atomWriteBarrier(zvm::GC* gc, const void* container, Atom* slot, Atom atom);
    // The same for a field that held nothing.
    static void atomWriteBarrierInit(zvm::GC* gc, const void* container, Atom* slot, Atom atom);
    static void clearAtomSlot(Atom* slot);
    static void releaseAtom(Atom atom);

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
    Root m_root;
};
