#include "vm/core/StringBuffer.h"

#include <cstring>

#include "vm/memory/GCHeap.h"

StringBuffer::~StringBuffer() {
    if (m_text != nullptr) m_gc->free(m_text);
    m_text = nullptr;
    m_length = 0;
}

void StringBuffer::writeCString(const char* text) {
    size_t n = std::strlen(text);
    if (n > 0x7FFFFFFF) zvm::GCHeap::signalObjectTooLarge();
    write(text, static_cast<int32_t>(n));
}

void StringBuffer::write(const void* bytes, int32_t count) {
    // Inside collected memory the owner is the object that holds this buffer.
    const void* owner = m_gc->findBeginning(this);
    writeTo(m_gc, const_cast<void*>(owner), &m_text, &m_length, bytes, count);
}

void StringBuffer::writeTo(zvm::GC* gc, void* owner, char** text, int32_t* length, const void* bytes, int32_t count) {
    if (count <= 0) return;
    int64_t needed = int64_t{*length} + count + 1;
    size_t capacity = *text != nullptr ? zvm::GCBlockHeaderBase::of(*text)->size : 0;
    if (needed > int64_t{0x7FFFFFFF}) zvm::GCHeap::signalObjectTooLarge();
    if (*text == nullptr || static_cast<size_t>(needed) > capacity) {
        int64_t size = 2 * (int64_t{*length} + count) + 2;
        auto* fresh = static_cast<char*>(gc->alloc(static_cast<size_t>(size), 0));
        if (*text != nullptr) std::memcpy(fresh, *text, static_cast<size_t>(*length));
        char* old = *text;
        if (owner != nullptr) {
            gc->writeBarrier(owner, reinterpret_cast<void**>(text), fresh);
        } else {
            *text = fresh;
        }
        if (old != nullptr) gc->free(old);
    }
    std::memcpy(*text + *length, bytes, static_cast<size_t>(count));
    *length += count;
    (*text)[*length] = 0;
}
