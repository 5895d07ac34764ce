#pragma once

#include <cstdint>

namespace mediasdk {

class SSAIHttpRequest;

// One request of a worker's queue; the worker owns it from enqueue on and deletes it after its
// attempt.
class NetWorkerJob {
public:
    virtual ~NetWorkerJob() = default;
    // Starts the transfer; true when it started.
    virtual bool run(SSAIHttpRequest& request) = 0;
    virtual void onSuccess(SSAIHttpRequest& request) = 0;
    virtual void onFailure(SSAIHttpRequest& request) = 0;
    // Nanoseconds the worker waits for the transfer's end.
    virtual int64_t timeout() = 0;

    NetWorkerJob* next = nullptr;
};

}  // namespace mediasdk
