#include "vm/core/StackTrace.h"

#include <algorithm>

#include "vm/core/MethodInfo.h"
#include "vm/core/StringBuffer.h"
#include "vm/core/TextWriter.h"
#include "vm/core/ZvmCore.h"

StackTrace* StackTrace::create(zvm::GC* gc, int32_t depth) {
    void* memory = gc->allocExtra(sizeof(StackTrace), sizeof(Element) * static_cast<size_t>(std::max(depth, 0)),
                                  zvm::kGCZero | zvm::kGCContainsPointers | zvm::kGCFinalize | zvm::kGCExactTrace);
    return ::new (memory) StackTrace(depth);
}

StackTrace::~StackTrace() {
    for (int32_t i = 0; i < m_depth; ++i) zvm::GC::clearRCSlot(reinterpret_cast<void**>(&elements()[i].file));
    zvm::GC::clearRCSlot(reinterpret_cast<void**>(&m_text));
}

// By hand: the elements follow the object, and a method word of 0 or 1 is no pointer.
bool StackTrace::gcTrace(zvm::GC* gc, size_t cursor) {
    zvm::GCTraceableObject::gcTrace(gc, cursor);
    gc->markItem(m_text);
    for (int32_t i = 0; i < m_depth; ++i) {
        Element& e = elements()[i];
        if (e.method > kNoMethod) gc->markItem(reinterpret_cast<const void*>(e.method));
        gc->markItem(e.file);
    }
    return false;
}

void StackTrace::setElement(int32_t index, const MethodInfo* method, String* file, int32_t line,
                            uintptr_t debuggerWord) {
    zvm::GC* gc = zvm::GC::GetGC(this);
    Element& e = elements()[index];
    gc->writeBarrier(this, reinterpret_cast<void**>(&e.method), method);
    e.line = line;
    e.debuggerWord = debuggerWord;
    gc->writeBarrierRC(this, reinterpret_cast<void**>(&e.file), file);
}

void StackTrace::setPseudoFrame(int32_t index, String* name, int32_t line) {
    Element& e = elements()[index];
    e.method = kNoMethod;  // no pointer: nothing for the barrier
    e.line = line;
    zvm::GC::GetGC(this)->writeBarrierRC(this, reinterpret_cast<void**>(&e.file), name);
}

namespace {

// The separator is the backslash when the name holds one, else the slash; ";" becomes the
// separator unless one was just written.
void normalizeFileName(const String* file, TextWriter& writer) {
    bool backslash = file->indexOfCharCode(u'\\', 0, file->length()) >= 0;
    char16_t separator = backslash ? u'\\' : u'/';
    char16_t previous = 0;
    for (int32_t i = 0; i < file->length(); ++i) {
        char16_t c = file->charAt(i);
        if (c == u';') {
            if (previous == u'/' || previous == u'\\') continue;
            c = separator;
        }
        writer.writeChar(c);
        previous = c;
    }
}

}  // namespace

String* StackTrace::format(ZvmCore* core) {
    if (m_text != nullptr) return m_text;
    zvm::GC* gc = core->gc();
    String* text = core->emptyString();
    int32_t rendered = std::min(m_depth, kMaxRendered);
    for (int32_t i = 0; i < rendered; ++i) {
        const Element& e = elements()[i];
        if (e.method <= kNoMethod) continue;
        if (i != 0) text = core->concatStrings(text, core->newConstantString("\n"));
        String* file = nullptr;
        if (e.file != nullptr) {
            StringBuffer name(gc);
            TextWriter writer(core);
            writer.setOutput(&name);
            normalizeFileName(e.file, writer);
            file = core->newStringUTF8(name.c_str(), name.length());
        }
        StringBuffer line(gc);
        TextWriter writer(core);
        writer.setOutput(&line);
        writer.writeCString("\tat ").writeMethodInfo(reinterpret_cast<const MethodInfo*>(e.method));
        if (file != nullptr) writer.writeCString("[").writeString(file).writeCString(":");
        text = core->concatStrings(text, core->newStringUTF8(line.c_str(), line.length()));
        if (file != nullptr) {
            text = core->concatStrings(text, core->newIntString(e.line));
            text = core->concatStrings(text, core->newConstantString("]"));
        }
    }
    gc->writeBarrierRC(this, reinterpret_cast<void**>(&m_text), text);
    return text;
}
