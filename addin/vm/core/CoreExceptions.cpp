// Throwing by long jump to the innermost exception frame, error messages, handler search and the
// capture of stack traces.

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "vm/core/AbcPool.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/ExceptionHandlerTable.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/StackTrace.h"
#include "vm/core/String.h"
#include "vm/core/StringBuffer.h"
#include "vm/core/TextWriter.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ErrorClass.h"

namespace {

std::atomic<ZvmCore::ErrorConstructor> gErrorConstructor{nullptr};

bool admits(ZvmCore* core, const ExceptionHandler& handler, Atom value) {
    return handler.type == nullptr || core->istype(value, handler.type);
}

// The file a frame's code last named, when its pool has that string.
String* announcedFile(const MethodFrame* frame) {
    const MethodInfo* method = frame->env()->method();
    AbcPool* pool = method != nullptr ? method->pool() : nullptr;
    if (frame->file == 0 || pool == nullptr || frame->file >= pool->stringCount()) return nullptr;
    return pool->getString(frame->file);
}

}  // namespace

void ZvmCore::throwException(Exception* exception) {
    if ((exception->flags() & Exception::kQuiet) == 0 && m_telemetrySink != nullptr && m_telemetrySink->isActive()) {
        StringBuffer buffer(m_gc);
        TextWriter writer(this);
        writer.setOutput(&buffer);
        // Objects print their own text: no script code runs while a throw is under way.
        Atom value = exception->value();
        writer.writeString(atomKind(value) == kObjectType && !atomIsNull(value)
                               ? static_cast<ZvmObject*>(atomPtr(value))->toString()
                               : string(value));
        writer.writeChar(u'\n');
        writeFrameMethodNames(buffer);
        m_telemetrySink->recordText(".as.exception", buffer.c_str());
    }
    ExceptionFrame* frame = m_currentExceptionFrame;
    if (frame == nullptr || frame->core != this) {
        // Jumping through a frame that is not armed would resume a dead stack.
        std::fputs("error: script exception thrown with no exception frame to catch it\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
    frame->throwTo(exception);
}

void ZvmCore::throwAtom(Atom atom) { throwException(new (m_gc) Exception(atom)); }

void ZvmCore::setErrorConstructor(ErrorConstructor construct) { gErrorConstructor.store(construct); }

void ZvmCore::throwErrorV(ErrorClass* errorClass, int32_t errorId) {
    if (gErrorConstructor.load(std::memory_order_relaxed) == nullptr && errorClass != nullptr) {
        errorClass->throwError(errorId);
    }
    throwAtom(newErrorV(errorClass, errorId));
}

Atom ZvmCore::newErrorV(ErrorClass* errorClass, int32_t errorId) {
    String* message = getErrorMessage(errorId);
    if (message == nullptr) message = emptyString();
    ErrorConstructor construct = gErrorConstructor.load(std::memory_order_relaxed);
    if (construct != nullptr) return construct(errorClass, message->toAtom(), intToAtom(errorId));
    if (errorClass != nullptr) return errorClass->newError(message, errorId)->toAtom();
    return message->toAtom();
}

namespace {

// "package.Name" in UTF-8, cut to the buffer; plain data only: the caller may be unwound.
void WriteClassName(char* out, int32_t capacity, Namespace* ns, String* name) {
    int32_t at = 0;
    auto put = [&](String* text) {
        for (int32_t i = 0; text != nullptr && i < text->length(); ++i) {
            const uint32_t c = text->charAt(i);
            const int32_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            if (at + need >= capacity) return;
            if (need == 1) {
                out[at++] = static_cast<char>(c);
            } else if (need == 2) {
                out[at++] = static_cast<char>(0xC0 | (c >> 6));
                out[at++] = static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out[at++] = static_cast<char>(0xE0 | (c >> 12));
                out[at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out[at++] = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    };
    String* uri = ns != nullptr ? ns->uri() : nullptr;
    if (uri != nullptr && uri->length() > 0) {
        put(uri);
        if (at + 1 < capacity) out[at++] = '.';
    }
    put(name);
    out[at] = '\0';
}

}  // namespace

void ZvmCore::noteUnresolvedBase(Namespace* declaringNs, String* declaring, const Multiname& base) {
    WriteClassName(m_unresolvedClass, kClassNameCapacity, declaringNs, declaring);
    Namespace* baseNs = base.namespaceCount() > 0 ? base.getNamespace(0) : nullptr;
    WriteClassName(m_unresolvedBase, kClassNameCapacity, baseNs, base.name());
}

String* ZvmCore::getErrorMessage(int32_t errorId) {
    return concatStrings(newConstantString("Error #"), intToString(errorId));
}

const ExceptionHandler* ZvmCore::findExceptionHandlerNoRethrow(const ExceptionHandlerTable* table, uint32_t pc,
                                                               Exception* exception, int32_t* index) {
    if (table != nullptr && !exception->isExit()) {
        for (int32_t i = 0; i < table->count(); ++i) {
            const ExceptionHandler& h = table->handler(i);
            if (static_cast<uint32_t>(h.from) <= pc && pc < static_cast<uint32_t>(h.to) &&
                admits(this, h, exception->value())) {
                *index = i;
                return &h;
            }
        }
    }
    *index = -1;
    return nullptr;
}

const ExceptionHandler* ZvmCore::findExceptionHandler(const ExceptionHandlerTable* table, uint32_t pc,
                                                      Exception* exception) {
    int32_t index = -1;
    const ExceptionHandler* handler = findExceptionHandlerNoRethrow(table, pc, exception, &index);
    if (handler == nullptr) throwException(exception);
    return handler;
}

StackTrace* ZvmCore::newStackTrace() {
    if (m_debuggerCallStack != nullptr) {
        int32_t depth = 0;
        for (DebuggerCallStackNode* n = m_debuggerCallStack; n != nullptr; n = n->next) ++depth;
        StackTrace* trace = StackTrace::create(m_gc, depth);
        int32_t i = 0;
        for (DebuggerCallStackNode* n = m_debuggerCallStack; n != nullptr; n = n->next, ++i) {
            if (n->pseudoName != nullptr) {
                trace->setPseudoFrame(i, n->pseudoName, n->line);
            } else {
                trace->setElement(i, n->method, n->file, n->line, n->debuggerWord);
            }
        }
        return trace;
    }
    if ((currentBugCompatibility().word1 & CompatFlags::kStackTraces) == 0) return nullptr;
    int32_t depth = 0;
    for (const MethodFrame* f = m_currentMethodFrame; f != nullptr; f = f->next) {
        if (f->isEnvironment()) ++depth;
    }
    StackTrace* trace = StackTrace::create(m_gc, depth);
    int32_t i = 0;
    for (const MethodFrame* f = m_currentMethodFrame; f != nullptr; f = f->next) {
        if (f->isEnvironment())
            trace->setElement(i++, f->env()->method(), announcedFile(f), static_cast<int32_t>(f->line));
    }
    return trace;
}

void ZvmCore::writeFrameMethodNames(StringBuffer& buffer) const {
    TextWriter writer(const_cast<ZvmCore*>(this));
    writer.setOutput(&buffer);
    for (const MethodFrame* f = m_currentMethodFrame; f != nullptr; f = f->next) {
        if (!f->isEnvironment() || f->env()->method() == nullptr) continue;
        writer.writeString(methodName(f->env()->method()));
        writer.writeChar(u'\n');
    }
}
