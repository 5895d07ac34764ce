#pragma once
// The requests sendToURL makes: each goes to its server (on the player's network or the media
// engine's) and its answer is thrown away. The medianet package keeps them in the host and steps
// them at its idle turn, on the script thread, and drops each once it has ended.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zvmglue/host/ScriptHostPackage.h"

class CorePlayer;
class HttpFetch;
class MediaEngineURLStream;
class PlayerZvmCore;
struct LoaderRequestParts;

class SendOnlyRequests final : public HostPackageState {
public:
    SendOnlyRequests();
    ~SendOnlyRequests() override;
    SendOnlyRequests(const SendOnlyRequests&) = delete;
    SendOnlyRequests& operator=(const SendOnlyRequests&) = delete;

    // False when the request could not be made at all. A POST sends the parts' body, a GET
    // appends their data to the query; both send the header lines.
    bool Send(const std::string& url, const LoaderRequestParts& parts);
    // The same on the player's media engine session, for content whose context is marked for it.
    bool SendThroughEngine(CorePlayer* player, const std::string& url, const LoaderRequestParts& parts);
    // Runs each transfer as far as it goes; with waitMs > 0 each first waits that long at most for
    // network activity.
    void Step(int32_t waitMs = 0);
    size_t pending() const { return m_fetches.size() + m_engineSends.size(); }

private:
    std::vector<std::unique_ptr<HttpFetch>> m_fetches;
    std::vector<std::unique_ptr<MediaEngineURLStream>> m_engineSends;
};

// What sendToURL sent from host's script and is still being answered, made on first use.
SendOnlyRequests& SendOnlyRequestsOf(PlayerZvmCore* host);
// Null while the host has sent none.
SendOnlyRequests* SendOnlyRequestsIfAny(PlayerZvmCore* host);
