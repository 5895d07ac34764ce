#pragma once
// The requests sendToURL makes: each goes to its server (on the player's network or the media
// engine's) and its answer is thrown away. The host steps them at its idle step, on the script
// thread, and drops each once it has ended.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HttpFetch;
class MediaEngineURLStream;
struct LoaderRequestParts;

class SendOnlyRequests {
public:
    SendOnlyRequests();
    ~SendOnlyRequests();
    SendOnlyRequests(const SendOnlyRequests&) = delete;
    SendOnlyRequests& operator=(const SendOnlyRequests&) = delete;

    // False when the request could not be made at all. A POST sends the parts' body, a GET
    // appends their data to the query; both send the header lines.
    bool Send(const std::string& url, const LoaderRequestParts& parts);
    // The same on the media engine's network, for content whose context is marked for it.
    bool SendThroughEngine(const std::string& url, const LoaderRequestParts& parts);
    // Runs each transfer as far as it goes; with waitMs > 0 each first waits that long at most for
    // network activity.
    void Step(int32_t waitMs = 0);
    size_t pending() const { return m_fetches.size() + m_engineSends.size(); }

private:
    std::vector<std::unique_ptr<HttpFetch>> m_fetches;
    std::vector<std::unique_ptr<MediaEngineURLStream>> m_engineSends;
};
