#pragma once
// MediaEngineURLStream: a player URL load (a movie or file, not a script stream) whose HTTP
// transfer runs on the media engine's network session. StartRequest builds the request the way
// the engine's script streams do (EngineHttpRequest: the request's headers, then the session's
// User-Agent, the form content type for every request and, for a POST, its length) and starts a
// reader whose reports MediaEngineURLListener hands to the stream; the owner takes the bytes and
// the outcome on its own thread. The stream's mutex guards what the reader's thread shares with
// the owner; the reader is cancelled (and joined) before anything else of the stream goes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "mediasdk/net/HttpConnectionListener.h"

namespace mediasdk {
class HttpReader;
class NetworkSession;
}  // namespace mediasdk

class CorePlayer;

// A counted reference to the network session of the player's media engine (made on first use),
// taken when a request starts; the process's default session when there is no player or the
// player has no engine (shut down). Null only when no session can be made.
mediasdk::NetworkSession* AcquireEngineSession(CorePlayer* player);

// What one engine request sends.
struct EngineHttpRequest {
    std::string url;
    // "Name: value" lines separated by CR LF or LF; a Content-Type line gives way to the form type.
    std::string headerText;
    std::string cookie;
    bool hasBody = false;
    std::string body;
};

// Builds the request on the session and starts a reader reporting to listener; null (nothing
// started) for a URL that does not parse, or when the session makes no request or reader.
mediasdk::HttpReader* StartEngineHttpRequest(mediasdk::NetworkSession* session, const EngineHttpRequest& wanted,
                                             mediasdk::HttpConnectionListener* listener);

// Room in an engine stream's receive buffer for the next `wanted` bytes after the `pending` ones
// (grown at once to the announced length when one is known); its pointer and usable length.
uint8_t* ReserveEngineReceiveSpace(std::vector<uint8_t>& buffer, int64_t pending, int64_t contentLength, int64_t wanted,
                                   int32_t* length);

// A response header's value by name, empty when none.
std::string EngineHeaderText(const mediasdk::HeaderViewHandle& headers, const char* name);

class MediaEngineURLStream;

// Hands the reader's reports to its stream's handlers.
class MediaEngineURLListener final : public mediasdk::HttpConnectionListener {
public:
    explicit MediaEngineURLListener(MediaEngineURLStream* owner) : m_owner(owner) {}
    bool deferDelivery() override;
    void response(mediasdk::HttpReader* reader, const mediasdk::ResponseHandle& response) override;
    void redirected(mediasdk::HttpReader* reader, const mediasdk::URLHandle& finalUrl, bool success) override;
    uint8_t* writeBuffer(mediasdk::HttpReader* reader, int64_t pending, int32_t* length) override;
    void dataWritten(mediasdk::HttpReader* reader, uint8_t* buffer, int32_t length) override;
    void failed(mediasdk::HttpReader* reader, int32_t kind) override;
    void allDelivered(mediasdk::HttpReader*, uint64_t) override {}
    void completed(mediasdk::HttpReader* reader) override;

private:
    MediaEngineURLStream* m_owner;
};

class MediaEngineURLStream {
public:
    static constexpr int32_t kFailed = 33;
    static constexpr int32_t kCompleted = 0;
    static constexpr int32_t kRunning = -1;

    // The requests run on the player's engine session (the default one without a player).
    explicit MediaEngineURLStream(CorePlayer* player = nullptr);
    ~MediaEngineURLStream();
    MediaEngineURLStream(const MediaEngineURLStream&) = delete;
    MediaEngineURLStream& operator=(const MediaEngineURLStream&) = delete;

    // Before StartRequest: a response from another address than the one asked holds its body and
    // end back until the owner decides (TakeRedirect, then FollowRedirect).
    void HoldRedirects() { m_holdRedirects = true; }
    // True when the session accepted the request; starting again replaces the running one.
    bool StartRequest(const std::string& url, const std::string& headerText, const std::string* postData);

    // ---- The owner's thread.
    // The committed bytes since the last call.
    std::vector<uint8_t> TakeData();
    // kRunning until the transfer ended, then kCompleted or kFailed (once every byte was taken).
    int32_t state();
    int32_t status() const { return m_status; }
    // The response's Content-Length, -1 when unknown.
    int64_t contentLength();
    std::string setCookie();
    // The final response arrived (after its redirect was reported, when one is held).
    bool responded();
    // The address the response came from, the requested one until a response arrived.
    std::string responseUrl();
    // The held redirect's address, once: true when one waits for FollowRedirect.
    bool TakeRedirect(std::string* url);
    // Lets the held body through, or ends the transfer as failed.
    void FollowRedirect(bool follow);
    // How many reports the reader made so far; waits up to ms for more than seen of them.
    uint64_t reports();
    bool WaitForActivity(uint64_t seen, int32_t ms);

    // ---- The reader's thread.
    uint8_t* OnDataRequest(int64_t wanted, int32_t* length);
    void OnDataWritten(int32_t length);
    void OnEnded(int32_t code);
    void OnResponse(int32_t status, const std::string& setCookie, int64_t contentLength);
    void OnRedirected(mediasdk::HttpReader* reader, const std::string& finalUrl, bool success);
    bool holdsRedirects() const { return m_holdRedirects; }

private:
    void StopReader();
    // Under m_mutex: a report came.
    void Signal();

    std::recursive_mutex m_mutex;
    std::condition_variable_any m_activity;
    uint64_t m_reports = 0;
    std::string m_url;
    std::string m_finalUrl;
    bool m_responded = false;
    bool m_redirectHeld = false;
    bool m_holdRedirects = false;
    // Guarded by m_mutex.
    std::vector<uint8_t> m_buffer;
    int64_t m_pending = 0;
    bool m_writing = false;
    bool m_closed = false;
    int64_t m_contentLength = -1;
    std::string m_setCookie;
    int32_t m_state = kRunning;
    std::atomic<int32_t> m_status{0};
    CorePlayer* m_player;
    mediasdk::NetworkSession* m_session = nullptr;
    mediasdk::HttpReader* m_reader = nullptr;
    MediaEngineURLListener* m_listener = nullptr;
};
