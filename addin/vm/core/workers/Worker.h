#pragma once
// The native side of a script Worker: the isolate it stands for (none when it was made during
// shutdown), its state as scripts see it, start, terminate and the shared properties.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/workers/Isolate.h"

class ByteArray;
class String;
class WorkerHost;

class Worker {
public:
    static constexpr int32_t kNotNewError = 1511;
    static constexpr int32_t kStartFailedError = 1512;
    static constexpr int32_t kNotParentError = 1521;
    static constexpr int32_t kPrimordialTerminateError = 3732;

    explicit Worker(Isolate* isolate) : m_isolate(isolate) {}

    Isolate* isolate() const { return m_isolate.get(); }
    // "new", "running", "terminated", or "aborted" without an isolate.
    const char* state() const;
    bool isPrimordial() const { return m_isolate && m_isolate->isPrimordial(); }
    // Copies the program and starts the isolate's thread. IllegalOperationError 1511 unless the
    // isolate is new, 1521 unless the caller made it, 1512 when it failed.
    void start(WorkerHost& host, const ByteArray* program);
    // False without an isolate or for a worker that never started.
    bool terminate(WorkerHost& host);
    void setSharedProperty(WorkerHost& host, String* name, Atom value);
    Atom getSharedProperty(WorkerHost& host, String* name);

private:
    FixedHeapRef<Isolate> m_isolate;
};
