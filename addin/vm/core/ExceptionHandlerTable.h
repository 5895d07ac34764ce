#pragma once
// The handlers of a method body in the order of its exception table; the verifier fills them.

#include <cstdint>

#include "vm/memory/GCObject.h"

class Traits;

struct ExceptionHandler {
    // Null catches everything.
    Traits* type;
    Traits* scopeTraits;
    int32_t target;
    // [from, to): the code range covered, end exclusive.
    int32_t from;
    int32_t to;
};

class ExceptionHandlerTable : public zvm::GCTraceableObject {
public:
    static constexpr int32_t kHandlersPerTraceStep = 250;

    static ExceptionHandlerTable* create(zvm::GC* gc, int32_t count);
    int32_t count() const { return m_count; }
    const ExceptionHandler& handler(int32_t i) const { return handlers()[i]; }
    // Stores through the barrier; the verifier calls it once per handler.
    void setHandler(int32_t i, Traits* type, Traits* scopeTraits, int32_t target, int32_t from, int32_t to);

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    explicit ExceptionHandlerTable(int32_t count) : m_count(count) {}
    ExceptionHandler* handlers() { return reinterpret_cast<ExceptionHandler*>(this + 1); }
    const ExceptionHandler* handlers() const { return reinterpret_cast<const ExceptionHandler*>(this + 1); }

    int32_t m_count;
};
