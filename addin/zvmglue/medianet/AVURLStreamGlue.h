#pragma once
// AVURLStream: a URLStream whose transfer runs on the media engine's network session (the HTTP
// stack the streaming player uses) instead of the player's fetch. The checks stay the player's
// (URLStreamGlue); the session's reader thread writes into one receive buffer under the stream's
// mutex, and the player's idle step delivers only committed bytes and the recorded events.
//
// A response from another address than the one asked (a redirect) is held back by the reader
// until the player's data-access check of the new address allows it; an address with a ".."
// segment (plain or escaped) is refused at once.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vm/core/ClassClosure.h"
#include "zvmglue/medianet/URLStreamGlue.h"

namespace mediasdk {
class HttpReader;
class NetworkSession;
}  // namespace mediasdk

class AVScriptURLStreamDelegate;

class AVURLStreamObject final : public URLStreamObject {
public:
    AVURLStreamObject(VTable* vtable, ZvmObject* delegate) : URLStreamObject(vtable, delegate) {}
};

class AVURLStreamClass final : public ClassClosure {
public:
    explicit AVURLStreamClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// A Cookie header value as script set it: the whole value, or without one CR LF at its end;
// false (nothing stored) for a CR LF anywhere else.
bool CookieHeaderValue(const std::string& value, std::string* stored);
// Whether the URL has a ".." segment before its query, written plainly or with the escapes %2e,
// %u002e and %c0%ae for a dot and separators "/", "\", %2f and %5c.
bool URLHasParentSegment(const std::string& url);
// The address a redirect goes on to: the original query replaces the new one's (or is
// appended), and an "mhtml:" address is the text between that prefix and its first "!".
std::string RedirectTarget(const std::string& originalUrl, const std::string& newUrl);
// A Content-Length value: -1 (unknown) when negative or not a decimal number.
int64_t ParseContentLength(const std::string& value);

class CorePlayer;
class SecurityContext;
// Whether a load on the engine's network may follow its redirect from originalUrl to newUrl, past
// the data-access check: the administrator's HLSSecurityRestrictionDisable follows every one;
// otherwise a script URL (when refuseScriptUrls), a ".." segment in the address to use, an
// address under the settings manager's from a requestor on another host, or a load without a
// requestor is refused (the refusals of an address are traced as blocked requests).
bool EngineRedirectAllowed(CorePlayer* player, const SecurityContext* requestor, const std::string& originalUrl,
                           const std::string& newUrl, bool refuseScriptUrls);
// The context of content a redirect on the engine's network brought: its loads use that network
// too. Made provisional when new, so the movie's header settles its version.
SecurityContext* MarkEngineNetworkContext(CorePlayer* player, const std::string& url);

// A signed library's expected SHA-256 from its 64 hexadecimal digits; false for any other text.
bool ParseDigest(const char* text, uint8_t digest[32]);
// The path of the player's cached copy of the signed library with that digest, empty when its
// cache has none (or the player keeps no cache).
std::string CachedSignedLibrary(CorePlayer* player, const uint8_t digest[32], const SecurityContext* requestor);

class AVScriptURLStream final : public ScriptURLStream {
public:
    AVScriptURLStream(PlayerZvmCore* host, URLStreamObject* owner);
    ~AVScriptURLStream() override;

    bool Start() override;
    // A signed library from the player's cache: read, verified and completed without a transfer
    // (the error step when it cannot be read).
    bool StartFromCache() override;
    bool ExpectSignedLibrary(const uint8_t* digest, const std::string& cachePath) override;
    // Unwraps the signed container and checks its payload against the expected digest: the payload
    // becomes the owner's data and the container goes to the player's cache. False (after
    // "ioError" 2046 or 2034) when it does not verify.
    bool VerifySignedData(const uint8_t* bytes, size_t length);
    // The transfer on the player's media engine session, once the player's checks allowed it.
    bool StartEngineRequest();
    void Tick() override;
    void Detach() override;
    void Step() override {}

    // ---- The reader's thread.
    bool deferDelivery() const { return true; }
    // A region at the end of the committed bytes for up to wanted bytes; null when closed.
    uint8_t* AcquireWriteBuffer(int64_t wanted, int32_t* length);
    void Commit(int32_t count);
    void SetCompletionCode(int32_t code);
    void OnResponse(int32_t status, const std::string& setCookie, const std::string& contentLength);
    void OnFinalUrl(mediasdk::HttpReader* reader, const std::string& finalUrl, bool success);

protected:
    void OnRedirectPermission(bool allowed) override;

private:
    void StopReader();
    // The complete step: a signed library is verified first.
    void Complete(int32_t status);

    std::recursive_mutex m_mutex;
    // Guarded by m_mutex: the receive buffer, its committed bytes and the write under way.
    std::vector<uint8_t> m_buffer;
    int64_t m_pending = 0;
    int64_t m_received = 0;
    bool m_writing = false;
    bool m_closed = false;
    int64_t m_contentLength = -1;
    std::string m_setCookie;
    std::string m_redirectUrl;
    // Written by the reader's thread, read and reset by the tick.
    std::atomic<int32_t> m_completion{-1};
    std::atomic<int32_t> m_status{0};
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_lengthKnown{false};
    std::atomic<bool> m_responded{false};
    std::atomic<bool> m_redirected{false};
    // The script thread's.
    bool m_waitingRedirect = false;
    std::string m_cookie;
    mediasdk::NetworkSession* m_session = nullptr;
    mediasdk::HttpReader* m_reader = nullptr;
    AVScriptURLStreamDelegate* m_delegate = nullptr;
    bool m_signed = false;
    std::array<uint8_t, 32> m_digest{};
    std::string m_cachePath;
};

ScriptURLStream* NewAVScriptURLStream(PlayerZvmCore* host, URLStreamObject* owner);
