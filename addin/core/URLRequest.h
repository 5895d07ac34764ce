#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/MovieLoadNotices.h"

class SecurityContext;

// ASCII letters only: no locale may fold another letter onto a scheme or a header name.
std::string LowerAscii(std::string text);
bool StartsWithIgnoringAsciiCase(const char* text, const char* lowerPrefix);
const char* SkipURLSpace(const char* text);

// A URL as the request checks see it: its kind, host, port and path.
struct ParsedURL {
    static constexpr int32_t kHttp = 0;  // HTTP or HTTPS
    static constexpr int32_t kFtp = 1;
    static constexpr int32_t kFile = 2;
    static constexpr int32_t kRtmp = 3;
    static constexpr int32_t kOtherWithHost = 4;

    int32_t kind = -1;
    std::string scheme;  // lower case, without the ':'
    std::string host;    // lower case
    int32_t port = 0;    // 0 when none is given
    std::string path;

    // Absolute URLs only ("scheme:..."); false for relative text and malformed ports.
    bool Parse(const char* text);
    // The text starts with a scheme: letters, digits, '+', '-' or '.' up to the first ':'.
    static bool HasScheme(const std::string& text);
    // An absolute URL as it stands; a relative one beside base (an absolute URL with an
    // authority); empty when it cannot be made absolute.
    static std::string Resolve(const std::string& url, const char* base);
};

// One queued URL request of the player: made by its producer, owned by the queue once queued,
// released through Release.
class URLRequest {
public:
    // Kinds of the object that waits for the result.
    static constexpr int32_t kVariablesObject = 10;
    static constexpr int32_t kNetConnectionObject = 24;
    static constexpr int32_t kXMLObject = 25;
    static constexpr int32_t kAsyncCheck = 0x80;
    static constexpr size_t kMaxHeaderBytes = 8192;

    URLRequest() = default;
    virtual ~URLRequest() = default;
    URLRequest(const URLRequest&) = delete;
    URLRequest& operator=(const URLRequest&) = delete;
    virtual void Release() { delete this; }
    void ReleaseLoaderCallback() { loaderCallback = nullptr; }
    // Who follows the movie load this request starts, handed to the load runner once; none for
    // most requests.
    virtual std::unique_ptr<MovieLoadNotices> TakeMovieLoadNotices() { return nullptr; }

    URLRequest* next = nullptr;
    std::string url;
    bool hasTarget = false;
    std::string target;
    std::string postData;
    bool hasHeaders = false;
    std::string headers;
    int32_t flags = 0;
    // The object that receives the result (variables, XML, connection), by identity, and its kind.
    const void* targetObject = nullptr;
    int32_t targetObjectKind = 0;
    const void* loaderCallback = nullptr;
    SecurityContext* requestorContext = nullptr;
    void* loadCookie = nullptr;
    bool allowScriptFunction = false;
    bool unrestricted = true;
    SecurityContext* ownerContext = nullptr;
    bool forceCheckKind7 = false;
    // A user's event (a key, the pointer) was being handled when the request was made.
    bool userInitiated = false;
    // The load runs through the media engine, which then also loads its policy files.
    bool viaMediaEngine = false;
    // The timeline whose script made the request, as its producer keeps it alive (legacy script:
    // the timeline's counted handle); empty when none.
    std::shared_ptr<void> requestingThread;
};
