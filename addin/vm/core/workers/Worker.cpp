#include "vm/core/workers/Worker.h"

#include "vm/core/BuiltinErrors.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/ChannelItem.h"
#include "vm/core/workers/WorkerHost.h"

const char* Worker::state() const {
    if (!m_isolate) return "aborted";
    const int32_t state = m_isolate->aggregate()->queryState(m_isolate.get());
    if (state <= Isolate::kStarting) return "new";
    if (state <= Isolate::kFinishing) return "running";
    return "terminated";
}

void Worker::start(WorkerHost& host, const ByteArray* program) {
    Isolate* caller = host.isolate();
    Isolate* isolate = m_isolate.get();
    int32_t error = 0;
    if (isolate == nullptr || isolate->aggregate()->queryState(isolate) != Isolate::kNew) {
        error = kNotNewError;
    } else if (caller == nullptr || isolate->parentId() != caller->id()) {
        error = kNotParentError;
    } else if (isolate->hasFailed()) {
        error = kStartFailedError;
    }
    if (error != 0) throwBuiltinError(host.core(), host.toplevel(), kIllegalOperationErrorClassIndex, error);
    isolate->setCode(program);
    isolate->aggregate()->spawnIsolateThread(isolate);
}

bool Worker::terminate(WorkerHost& host) {
    if (!m_isolate) return false;
    if (m_isolate->isPrimordial()) {
        throwBuiltinError(host.core(), host.toplevel(), kIllegalOperationErrorClassIndex, kPrimordialTerminateError);
    }
    return m_isolate->aggregate()->requestIsolateExit(m_isolate->id(), host);
}

void Worker::setSharedProperty(WorkerHost& host, String* name, Atom value) {
    if (!m_isolate) return;
    // Made before the name copy, so that a writer error leaves nothing behind.
    ChannelItem* item = m_isolate->makeChannelItem(host, value);
    StringUtf8Buffer utf8(name);
    m_isolate->setSharedProperty(utf8.c_str(), static_cast<uint32_t>(utf8.length()), item);
}

Atom Worker::getSharedProperty(WorkerHost& host, String* name) {
    if (!m_isolate) return kUndefinedAtom;
    const char* bytes;
    uint32_t length;
    {
        // The reader can throw, so the name's bytes go to memory of the caller's collector first.
        StringUtf8Buffer utf8(name);
        length = static_cast<uint32_t>(utf8.length());
        auto* copy = static_cast<char*>(host.core()->gc()->alloc(length == 0 ? 1 : length, 0));
        std::memcpy(copy, utf8.c_str(), length);
        bytes = copy;
    }
    return m_isolate->getSharedProperty(bytes, length, host);
}
