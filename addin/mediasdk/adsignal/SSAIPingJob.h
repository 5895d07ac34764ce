#pragma once

#include "mediasdk/adsignal/NetWorkerJob.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

// One tracking beacon: a GET of the expanded URL; nothing waits for its answer.
class SSAIPingJob : public NetWorkerJob {
public:
    static constexpr int64_t kTimeoutNs = 20'000'000'000;

    explicit SSAIPingJob(const kernel::UTF8String& url) : m_url(url) {}
    bool run(SSAIHttpRequest& request) override;
    void onSuccess(SSAIHttpRequest&) override {}
    void onFailure(SSAIHttpRequest&) override {}
    int64_t timeout() override { return kTimeoutNs; }

private:
    kernel::UTF8String m_url;
    kernel::UTF8String m_body = kernel::UTF8String::fromCString("");
};

}  // namespace mediasdk
