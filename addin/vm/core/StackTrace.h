#pragma once
// A captured call stack and its text, formatted once: one line per method,
// "\tat name()[file:line]".

#include <cstdint>

#include "vm/core/String.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class MethodInfo;
class ZvmCore;

class StackTrace : public zvm::GCTraceableObject {
public:
    // An element's method word: a MethodInfo, or 0 or 1 for a node that names no method.
    static constexpr uintptr_t kNoMethod = 1;
    static constexpr int32_t kMaxRendered = 64;

    struct Element {
        uintptr_t method;
        int32_t line;
        int32_t reserved;
        // Copied from a debugger node; 0 otherwise.
        uintptr_t debuggerWord;
        // For a debugger pseudo-frame (method kNoMethod), its name.
        String* file;
    };

    // A trace of depth elements, all empty.
    static StackTrace* create(zvm::GC* gc, int32_t depth);
    void setElement(int32_t index, const MethodInfo* method, String* file, int32_t line, uintptr_t debuggerWord = 0);
    // A debugger pseudo-frame: no method, only a name.
    void setPseudoFrame(int32_t index, String* name, int32_t line);
    int32_t depth() const { return m_depth; }
    // Innermost first; index below depth().
    const Element& element(int32_t index) const { return reinterpret_cast<const Element*>(this + 1)[index]; }
    String* format(ZvmCore* core);

    ~StackTrace() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    explicit StackTrace(int32_t depth) : m_depth(depth) {}
    Element* elements() { return reinterpret_cast<Element*>(this + 1); }

    int32_t m_depth;
    String* m_text = nullptr;
};
