#pragma once
// A thrown script value on its way to a catcher, with the flags that decide who may catch it and
// whether throwing it is reported.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/memory/GCObject.h"

class Exception : public zvm::GCTraceableObject {
public:
    enum Flags : uint32_t {
        // Script handlers never catch it: it unwinds to the host.
        kExitException = 1,
        // Throwing it makes no telemetry record.
        kQuiet = 4,
    };

    explicit Exception(Atom value);
    ~Exception() override;
    Exception(const Exception&) = delete;
    Exception& operator=(const Exception&) = delete;

    Atom value() const { return m_value; }
    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    bool isExit() const { return (m_flags & kExitException) != 0; }

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    Atom m_value = kEmptyAtom;
    uint32_t m_flags = 0;
};
