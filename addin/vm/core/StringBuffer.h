#pragma once
// A growable NUL-terminated byte buffer (UTF-8 by convention) in collector memory, behind error
// messages, stack traces and diagnostic text.

#include <cstdint>

#include "vm/memory/GC.h"

class StringBuffer {
public:
    explicit StringBuffer(zvm::GC* gc) : m_gc(gc) {}
    virtual ~StringBuffer();
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    virtual void writeCString(const char* text);
    virtual void write(const void* bytes, int32_t count);

    // Null until the first write; always NUL-terminated after it.
    const char* c_str() const { return m_text != nullptr ? m_text : ""; }
    int32_t length() const { return m_length; }

    // The same write on buffer fields embedded in another collected object after its header.
    static void writeTo(zvm::GC* gc, void* owner, char** text, int32_t* length, const void* bytes, int32_t count);

private:
    zvm::GC* m_gc;
    char* m_text = nullptr;
    int32_t m_length = 0;
};
