#pragma once
// EngineFileStream: a movie or file load whose bytes come over the media engine's network session
// instead of the player's own fetch, for content whose security context has useEngineNetwork. The
// script host's library makes them (CorePlayer::s_hooks.newEngineFileStream); the movie loader takes
// their bytes and outcome on the main thread as it takes a fetch's.

#include <cstdint>
#include <string>
#include <vector>

class EngineFileStream {
public:
    virtual ~EngineFileStream() = default;
    // headerLines: "Name: value" lines sent with the request; post: its body (a POST), or null.
    // False when the request could not be made.
    virtual bool Start(const std::string& url, const std::string& headerLines, const std::string* post) = 0;
    // Decides what the transfer asks of the main thread (a redirect's checks).
    virtual void Step() = 0;
    // Waits up to ms for the transfer to report something.
    virtual void Wait(int32_t ms) = 0;
    // The committed bytes since the last call.
    virtual std::vector<uint8_t> TakeData() = 0;
    virtual bool opened() = 0;
    // Ended, every byte taken.
    virtual bool done() = 0;
    // Ended without the whole content: the transfer failed, a redirect was refused, or the status
    // is outside 200 to 399.
    virtual bool failed() = 0;
    virtual int32_t status() = 0;
    // -1 when unknown.
    virtual int64_t declaredLength() = 0;
    virtual std::string responseUrl() = 0;
    virtual bool redirected() = 0;
};
