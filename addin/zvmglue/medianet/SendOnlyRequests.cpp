#include "zvmglue/medianet/SendOnlyRequests.h"

#include <algorithm>
#include <cstdint>

#include "core/player/HttpFetch.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/LoaderRequest.h"
#include "zvmglue/medianet/MediaEngineURLStream.h"
#include "zvmglue/medianet/MedianetPackage.h"

namespace {
// A server silent this long has gone; what it answers is read only as far as this and dropped.
constexpr int32_t kStallSeconds = 30;
constexpr int64_t kMaxAnswerBytes = 64 * 1024;
}  // namespace

SendOnlyRequests::SendOnlyRequests() = default;
SendOnlyRequests::~SendOnlyRequests() = default;

bool SendOnlyRequests::Send(const std::string& url, const LoaderRequestParts& parts) {
    auto fetch =
        std::make_unique<HttpFetch>(parts.post ? url : WithQuery(url, parts.data), kStallSeconds, kMaxAnswerBytes);
    if (parts.post)
        fetch->SetPost(parts.data, parts.headerLines);
    else
        fetch->SetHeaderLines(parts.headerLines);
    if (!fetch->Start()) return false;
    m_fetches.push_back(std::move(fetch));
    return true;
}

bool SendOnlyRequests::SendThroughEngine(CorePlayer* player, const std::string& url, const LoaderRequestParts& parts) {
    auto stream = std::make_unique<MediaEngineURLStream>(player);
    if (!stream->StartRequest(parts.post ? url : WithQuery(url, parts.data), parts.headerLines,
                              parts.post ? &parts.data : nullptr))
        return false;
    m_engineSends.push_back(std::move(stream));
    return true;
}

void SendOnlyRequests::Step(int32_t waitMs) {
    for (const std::unique_ptr<HttpFetch>& fetch : m_fetches) {
        fetch->Step(waitMs);
        (void)fetch->TakeData();
    }
    m_fetches.erase(std::remove_if(m_fetches.begin(), m_fetches.end(),
                                   [](const std::unique_ptr<HttpFetch>& fetch) { return fetch->done(); }),
                    m_fetches.end());
    for (const std::unique_ptr<MediaEngineURLStream>& stream : m_engineSends) {
        (void)stream->TakeData();
        if (waitMs > 0 && stream->state() == MediaEngineURLStream::kRunning) {
            (void)stream->WaitForActivity(stream->reports(), waitMs);
            (void)stream->TakeData();
        }
    }
    m_engineSends.erase(std::remove_if(m_engineSends.begin(), m_engineSends.end(),
                                       [](const std::unique_ptr<MediaEngineURLStream>& stream) {
                                           return stream->state() != MediaEngineURLStream::kRunning;
                                       }),
                        m_engineSends.end());
}

SendOnlyRequests* SendOnlyRequestsIfAny(PlayerZvmCore* host) {
    return static_cast<SendOnlyRequests*>(host->packageState(kMedianetPackage));
}

SendOnlyRequests& SendOnlyRequestsOf(PlayerZvmCore* host) {
    SendOnlyRequests* requests = SendOnlyRequestsIfAny(host);
    if (requests == nullptr) {
        auto made = std::make_unique<SendOnlyRequests>();
        requests = made.get();
        host->setPackageState(kMedianetPackage, std::move(made));
    }
    return *requests;
}
