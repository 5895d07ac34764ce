#include "zvmglue/medianet/AVURLStreamGlue.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/CrossDomainCache.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/SecurityPolicy/Sha256.h"
#include "core/StringRoutines.h"
#include "core/URLRequest.h"
#include "core/player/EngineFileStream.h"
#include "core/sdoactions/ActionPlayer.h"
#include "mediasdk/net/HttpConnectionListener.h"
#include "mediasdk/net/HttpMessages.h"
#include "mediasdk/net/NetworkSession.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/PlayerFileSystem.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/memory/SystemAlloc.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/MediaEngineURLStream.h"
#include "zvmglue/medianet/MediaThreadHeapHook.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kFailedCode = 33;
constexpr int32_t kCompletedCode = 0;
constexpr int32_t kDefaultDwzVersion = 10;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchesAt(const std::string& text, size_t at, const char* lower) {
    const size_t n = std::strlen(lower);
    if (at + n > text.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (LowerAscii(text[at + i]) != lower[i]) return false;
    return true;
}

// The length of a dot at that place (plain or escaped), 0 when none.
size_t DotAt(const std::string& text, size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '.') return 1;
    if (MatchesAt(text, at, "%2e")) return 3;
    if (MatchesAt(text, at, "%u002e")) return 6;
    if (MatchesAt(text, at, "%c0%ae")) return 6;
    return 0;
}

// The length of a path separator at that place (plain or escaped), 0 when none.
size_t SeparatorAt(const std::string& text, size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '/' || text[at] == '\\') return 1;
    if (MatchesAt(text, at, "%2f") || MatchesAt(text, at, "%5c")) return 3;
    return 0;
}

}  // namespace

bool CookieHeaderValue(const std::string& value, std::string* stored) {
    const size_t first = value.find("\r\n");
    if (first == std::string::npos) {
        *stored = value;
        return true;
    }
    if (first + 2 != value.size()) return false;
    *stored = value.substr(0, first);
    return true;
}

bool URLHasParentSegment(const std::string& url) {
    const size_t end = std::min(url.find('?'), url.size());
    const std::string path = url.substr(0, end);
    size_t at = 0;
    bool segmentStart = true;
    while (at < path.size()) {
        if (segmentStart) {
            const size_t first = DotAt(path, at);
            if (first > 0) {
                const size_t second = DotAt(path, at + first);
                if (second > 0) {
                    const size_t after = at + first + second;
                    if (after == path.size() || SeparatorAt(path, after) > 0) return true;
                }
            }
        }
        const size_t separator = SeparatorAt(path, at);
        segmentStart = separator > 0;
        at += separator > 0 ? separator : 1;
    }
    return false;
}

std::string RedirectTarget(const std::string& originalUrl, const std::string& newUrl) {
    std::string target = newUrl;
    const size_t query = originalUrl.find('?');
    if (query != std::string::npos) {
        const size_t own = target.find('?');
        if (own != std::string::npos) target.erase(own);
        target += originalUrl.substr(query);
    }
    size_t start = 0;
    while (start < newUrl.size() && std::isspace(static_cast<unsigned char>(newUrl[start]))) ++start;
    if (MatchesAt(newUrl, start, "mhtml:")) {
        const std::string rest = newUrl.substr(start + 6);
        target = rest.substr(0, rest.find('!'));
    }
    return target;
}

int64_t ParseContentLength(const std::string& value) {
    size_t at = 0;
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    if (at == value.size()) return -1;
    int64_t length = 0;
    for (; at < value.size(); ++at) {
        const char c = value[at];
        if (c == ' ' || c == '\t' || c == '\r') break;
        if (c < '0' || c > '9') return -1;
        if (length > (INT64_MAX - 9) / 10) return -1;
        length = length * 10 + (c - '0');
    }
    for (; at < value.size(); ++at)
        if (value[at] != ' ' && value[at] != '\t' && value[at] != '\r') return -1;
    return length;
}

namespace {

bool IsSettingsManagerAddress(const std::string& target, const std::string& settingsUrl) {
    ParsedURL parsed;
    ParsedURL settings;
    if (settingsUrl.empty() || !parsed.Parse(target.c_str()) || !settings.Parse(settingsUrl.c_str())) return false;
    if (parsed.kind != ParsedURL::kHttp || parsed.host.empty() || parsed.host != settings.host) return false;
    return parsed.path.compare(0, settings.path.size(), settings.path) == 0;
}

std::string HostOf(const char* url) {
    ParsedURL parsed;
    return url != nullptr && parsed.Parse(url) ? parsed.host : std::string();
}

}  // namespace

bool EngineRedirectAllowed(CorePlayer* player, const SecurityContext* requestor, const std::string& originalUrl,
                           const std::string& newUrl, bool refuseScriptUrls) {
    if (player == nullptr) return false;
    if (player->globals() != nullptr && player->globals()->settings().hlsSecurityRestrictionDisable) return true;
    // A load nobody asked for has no one whose rights the new address could be checked against.
    if (requestor == nullptr) return false;
    if (refuseScriptUrls && CorePlayer::IsScriptURL(newUrl.c_str())) return false;
    const std::string target = RedirectTarget(originalUrl, newUrl);
    if (URLHasParentSegment(target)) {
        player->TraceBlockedRequest(target.c_str(), requestor->GetURL());
        return false;
    }
    // The settings manager's pages act with the rights of their own host.
    if (IsSettingsManagerAddress(target, player->SecurityContexts().SettingsPrefix()) &&
        HostOf(requestor->GetURL()) != HostOf(target.c_str())) {
        player->TraceBlockedRequest(target.c_str(), requestor->GetURL());
        return false;
    }
    return true;
}

SecurityContext* MarkEngineNetworkContext(CorePlayer* player, const std::string& url) {
    if (player == nullptr || url.empty()) return nullptr;
    const int32_t running = player->GetCurrentDwzVersion();
    SecurityContext* context = player->SecurityContexts().GetContext(
        url, running > 0 ? running : kDefaultDwzVersion, true, true, SecurityContextTable::kNetworkDefault, nullptr);
    if (context != nullptr) context->useEngineNetwork = true;
    return context;
}

// ---- AVFileURLStream: a movie or file load of a flagged requestor on the engine's network.

namespace {

class AVFileURLStream final : public EngineFileStream {
public:
    AVFileURLStream(CorePlayer* player, SecurityContext* requestor)
        : m_player(player), m_requestor(requestor), m_stream(player) {}

    bool Start(const std::string& url, const std::string& headerLines, const std::string* post) override {
        m_url = url;
        m_stream.HoldRedirects();
        m_startFailed = !m_stream.StartRequest(url, headerLines, post);
        return !m_startFailed;
    }
    void Step() override {
        std::string target;
        if (!m_stream.TakeRedirect(&target)) return;
        const bool follow = EngineRedirectAllowed(m_player, m_requestor, m_url, target, false);
        if (follow) {
            m_redirected = true;
        } else {
            m_refused = true;
        }
        m_stream.FollowRedirect(follow);
    }
    void Wait(int32_t ms) override { m_stream.WaitForActivity(m_seen, ms); }
    std::vector<uint8_t> TakeData() override {
        m_seen = m_stream.reports();
        return m_stream.TakeData();
    }
    bool opened() override { return m_stream.responded(); }
    bool done() override { return m_startFailed || m_stream.state() != MediaEngineURLStream::kRunning; }
    bool failed() override {
        const int32_t status = m_stream.status();
        return m_startFailed || m_refused || m_stream.state() != MediaEngineURLStream::kCompleted || status < 200 ||
               status > 399;
    }
    int32_t status() override { return m_stream.status(); }
    int64_t declaredLength() override { return m_stream.contentLength(); }
    std::string responseUrl() override { return m_stream.responseUrl(); }
    bool redirected() override { return m_redirected; }

private:
    CorePlayer* m_player;
    SecurityContext* m_requestor;
    std::string m_url;
    MediaEngineURLStream m_stream;
    uint64_t m_seen = 0;
    bool m_startFailed = false;
    bool m_refused = false;
    bool m_redirected = false;
};

EngineFileStream* NewAVFileURLStream(CorePlayer* player, SecurityContext* requestor) {
    return new AVFileURLStream(player, requestor);
}

}  // namespace

void InstallEngineFileStreams() { CorePlayer::s_hooks.newEngineFileStream = &NewAVFileURLStream; }

// What the session's reader reports, handed to its stream; the stream outlives the reader.
class AVScriptURLStreamDelegate final : public mediasdk::HttpConnectionListener {
public:
    explicit AVScriptURLStreamDelegate(AVScriptURLStream* stream) : m_stream(stream) {}
    bool deferDelivery() override { return m_stream->deferDelivery(); }
    void response(mediasdk::HttpReader*, const mediasdk::ResponseHandle& response) override {
        if (!response) return;
        const mediasdk::HeaderViewHandle headers = response->headers();
        m_stream->OnResponse(response->status(), EngineHeaderText(headers, "Set-Cookie"),
                             EngineHeaderText(headers, "Content-Length"));
    }
    void redirected(mediasdk::HttpReader* reader, const mediasdk::URLHandle& finalUrl, bool success) override {
        const std::string text =
            finalUrl ? std::string(finalUrl->text().c_str(), finalUrl->text().length()) : std::string();
        m_stream->OnFinalUrl(reader, text, success);
    }
    uint8_t* writeBuffer(mediasdk::HttpReader*, int64_t pending, int32_t* length) override {
        return m_stream->AcquireWriteBuffer(pending, length);
    }
    void dataWritten(mediasdk::HttpReader*, uint8_t*, int32_t length) override { m_stream->Commit(length); }
    void failed(mediasdk::HttpReader*, int32_t) override { m_stream->SetCompletionCode(kFailedCode); }
    void allDelivered(mediasdk::HttpReader*, uint64_t) override {}
    void completed(mediasdk::HttpReader*) override { m_stream->SetCompletionCode(kCompletedCode); }

private:
    AVScriptURLStream* m_stream;
};

// ---- AVScriptURLStream.

AVScriptURLStream::AVScriptURLStream(PlayerZvmCore* host, URLStreamObject* owner) : ScriptURLStream(host, owner) {
    if (const std::string* cookie = owner->cookieHeader()) m_cookie = *cookie;
}

AVScriptURLStream::~AVScriptURLStream() {
    StopReader();
    delete m_delegate;
    if (m_session != nullptr) m_session->release();
}

void AVScriptURLStream::StopReader() {
    // The reader's thread may be inside a report: it sees the closed state first, then the
    // cancel waits for it to end before the reader and the delegate go.
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_closed = true;
    }
    if (m_reader != nullptr) {
        m_reader->cancel();
        delete m_reader;
        m_reader = nullptr;
    }
}

bool AVScriptURLStream::Start() { return StartEngineRequest(); }

namespace {

// The cache of verified signed libraries, when the player keeps one.
CrossDomainCache* SignedLibraryCache(CorePlayer* player) {
    auto* actions = dynamic_cast<ActionPlayer*>(player);
    return actions != nullptr ? actions->AssetCache() : nullptr;
}

}  // namespace

bool ParseDigest(const char* text, uint8_t digest[32]) {
    if (text == nullptr || std::strlen(text) != 64) return false;
    for (size_t i = 0; i < 32; ++i) {
        const int high = HexDigitValue(static_cast<unsigned char>(text[2 * i]));
        const int low = HexDigitValue(static_cast<unsigned char>(text[2 * i + 1]));
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

std::string CachedSignedLibrary(CorePlayer* player, const uint8_t digest[32], const SecurityContext* requestor) {
    CrossDomainCache* cache = SignedLibraryCache(player);
    if (cache == nullptr) return {};
    char* path = cache->Lookup(digest, requestor != nullptr ? requestor->GetURL() : "");
    if (path == nullptr) return {};
    std::string copy(path);
    zvm::systemFree(path);
    return copy;
}

bool AVScriptURLStream::ExpectSignedLibrary(const uint8_t* digest, const std::string& cachePath) {
    m_signed = true;
    std::memcpy(m_digest.data(), digest, m_digest.size());
    m_cachePath = cachePath;
    return true;
}

bool AVScriptURLStream::StartFromCache() {
    if (!m_signed || m_cachePath.empty()) return false;
    const std::string path = std::move(m_cachePath);
    m_cachePath.clear();
    PlayerFileSystem files;
    uint32_t size = 0;
    char* bytes = files.ReadWholeFile(ZorvelFileString(path.c_str()), &size);
    if (bytes == nullptr) {
        Fail();
        return true;
    }
    const std::vector<uint8_t> copy(bytes, bytes + size);
    zvm::systemFree(bytes);
    m_notify.done = true;
    // The verification hands the payload to the owner; the copy needs no second check.
    if (VerifySignedData(copy.data(), copy.size())) m_owner->OnComplete(m_notify.status);
    return true;
}

bool AVScriptURLStream::VerifySignedData(const uint8_t* bytes, size_t length) {
    if (m_owner == nullptr) return false;
    uint8_t* payload = nullptr;
    uint32_t payloadLength = 0;
    if (!VerifySignedContent(bytes, length, &payload, &payloadLength)) {
        m_owner->OnSignedDataRefused(URLStreamObject::kSignedContainerError);
        return false;
    }
    std::vector<uint8_t> content(payload, payload + payloadLength);
    std::free(payload);
    uint8_t actual[kSha256DigestBytes];
    Sha256Hash(content.data(), static_cast<uint32_t>(content.size()), actual);
    if (std::memcmp(actual, m_digest.data(), m_digest.size()) != 0) {
        m_owner->OnSignedDataRefused(URLStreamObject::kSignedDigestError);
        return false;
    }
    m_owner->Data()->Replace(std::move(content));
    if (CrossDomainCache* cache = SignedLibraryCache(m_host->player()))
        cache->Store(m_digest.data(), bytes, static_cast<uint32_t>(length),
                     m_notify.requestor != nullptr ? m_notify.requestor->GetURL() : "");
    return true;
}

void AVScriptURLStream::Complete(int32_t status) {
    if (m_notify.closed || m_owner == nullptr) return;
    if (m_signed) {
        const std::vector<uint8_t> received = m_owner->Data()->Unread();
        if (!VerifySignedData(received.data(), received.size())) return;
    }
    m_owner->OnComplete(status);
}

bool AVScriptURLStream::StartEngineRequest() {
    // The player's media engine session, as it is when the transfer starts.
    if (m_session == nullptr) m_session = AcquireEngineSession(host()->player());
    EngineHttpRequest request;
    request.url = m_notify.url;
    request.headerText = m_notify.headerLines;
    request.cookie = m_cookie;
    request.hasBody = m_notify.hasBody;
    request.body = m_notify.body;
    m_delegate = new AVScriptURLStreamDelegate(this);
    m_reader = StartEngineHttpRequest(m_session, request, m_delegate);
    if (m_reader == nullptr) return false;
    m_opened = true;
    return true;
}

uint8_t* AVScriptURLStream::AcquireWriteBuffer(int64_t wanted, int32_t* length) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *length = 0;
    if (m_closed || wanted <= 0) return nullptr;
    // The tick leaves the region alone until its bytes are committed.
    m_writing = true;
    return ReserveEngineReceiveSpace(m_buffer, m_pending, m_contentLength, wanted, length);
}

void AVScriptURLStream::Commit(int32_t count) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_writing = false;
    if (m_closed || count <= 0) return;
    m_pending += count;
    m_received += count;
}

void AVScriptURLStream::SetCompletionCode(int32_t code) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_closed) m_completion = code;
}

void AVScriptURLStream::OnResponse(int32_t status, const std::string& setCookie, const std::string& contentLength) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_closed) return;
    m_status = status;
    m_setCookie = setCookie;
    m_contentLength = ParseContentLength(contentLength);
    m_responded = true;
    if (m_contentLength >= 0) m_lengthKnown = true;
}

void AVScriptURLStream::OnFinalUrl(mediasdk::HttpReader* reader, const std::string& finalUrl, bool success) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_closed) return;
        if (success && !finalUrl.empty() && finalUrl != m_notify.url) {
            // The script thread checks the new address; the reader holds the body until then.
            m_redirectUrl = finalUrl;
            m_redirected = true;
            return;
        }
    }
    reader->approveRedirect(true);
}

void AVScriptURLStream::OnRedirectPermission(bool allowed) {
    m_waitingRedirect = false;
    if (m_dead || m_owner == nullptr) return;
    if (!allowed) {
        PlayerTrace("OnTrustCallback, result is false\n");
        m_owner->OnSecurityRefused(m_notify.hasHeaders ? URLStreamObject::kHeadersRefusedError
                                                       : URLStreamObject::kLoadRefusedError,
                                   m_notify.status);
        return;
    }
    // The load opened at its start; the held-back body now follows.
    if (m_reader != nullptr) m_reader->approveRedirect(true);
}

void AVScriptURLStream::Tick() {
    if (m_dead || m_owner == nullptr) return;
    if (waitingForPolicy()) {
        ScriptURLStream::Tick();
        return;
    }
    if (m_opened.exchange(false)) {
        m_owner->OnOpen();
        if (m_dead) return;
    }
    std::string setCookie;
    std::string redirectUrl;
    bool responded = false;
    int64_t contentLength = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        responded = m_responded.exchange(false);
        if (responded) setCookie = m_setCookie;
        contentLength = m_contentLength;
        if (m_redirected.exchange(false)) redirectUrl = m_redirectUrl;
    }
    if (responded) {
        m_notify.status = m_status;
        m_notify.hasResponseHeaders = !setCookie.empty();
        m_notify.responseHeaders = setCookie.empty() ? std::string() : "Set-Cookie: " + setCookie + "\n";
    }
    if (m_lengthKnown.exchange(false)) {
        m_owner->OnTotal(contentLength);
        if (m_dead) return;
    }
    if (!redirectUrl.empty()) {
        m_notify.responseUrl = redirectUrl;
        const std::string target = RedirectTarget(m_notify.url, redirectUrl);
        CorePlayer* player = m_host->player();
        if (URLHasParentSegment(target)) {
            if (player != nullptr)
                player->TraceBlockedRequest(target.c_str(),
                                            m_notify.requestor != nullptr ? m_notify.requestor->GetURL() : "");
            Fail();
            return;
        }
        m_owner->OnResponseStatus(m_notify.status, m_notify.responseUrl, m_notify.responseHeaders,
                                  m_notify.hasResponseHeaders);
        if (m_dead) return;
        m_waitingRedirect = true;
        AskPermission(target, true);
        if (m_dead || m_waitingRedirect) return;
    }
    // Only committed bytes go, outside the lock: script may close the stream from its listener.
    std::vector<uint8_t> bytes;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_pending > 0 && !m_writing) {
            bytes.assign(m_buffer.begin(), m_buffer.begin() + m_pending);
            m_pending = 0;
        }
    }
    if (!bytes.empty() && (!m_owner->OnData(bytes.data(), bytes.size()) || m_dead)) return;
    if (m_waitingRedirect) return;
    int32_t code = -1;
    bool lateResponse = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Bytes still in the buffer go before the end.
        if (m_pending > 0) return;
        code = m_completion.exchange(-1);
        // The response may have come after this tick first looked: its status names this end.
        if (code != -1 && m_responded.exchange(false)) {
            lateResponse = true;
            setCookie = m_setCookie;
        }
    }
    if (code == -1) return;
    if (lateResponse) {
        m_notify.status = m_status;
        m_notify.hasResponseHeaders = !setCookie.empty();
        m_notify.responseHeaders = setCookie.empty() ? std::string() : "Set-Cookie: " + setCookie + "\n";
    }
    m_notify.done = true;
    const int32_t status = m_notify.status;
    if (code != kCompletedCode || status < 200 || status > 399)
        Fail();
    else
        Complete(status);
}

void AVScriptURLStream::Detach() {
    StopReader();
    ScriptURLStream::Detach();
}

ScriptURLStream* NewAVScriptURLStream(PlayerZvmCore* host, URLStreamObject* owner) {
    return new AVScriptURLStream(host, owner);
}

// ---- AVURLStreamClass.

AVURLStreamClass::AVURLStreamClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* AVURLStreamClass::create(VTable* cvtable) { return createNative<AVURLStreamClass>(cvtable); }

ZvmObject* AVURLStreamClass::createInstanceProc(ClassClosure* cls) {
    // The engine's threads may touch script objects once one of these exists.
    zvmglue::InstallMediaThreadHeapHook();
    return newNativeInstance<AVURLStreamObject>(cls);
}

// ---- Natives.

namespace zvmglue {

void AVURLStream_cookieHeader(ZvmCore* core, ScriptObject* self, String* value) {
    auto* stream = reinterpret_cast<AVURLStreamObject*>(self);
    if (value == nullptr) {
        stream->SetCookieHeader(nullptr);
        return;
    }
    bool stored = false;
    {
        StringUtf8Buffer text(value);
        std::string kept;
        if (CookieHeaderValue(std::string(text.c_str(), static_cast<size_t>(text.length())), &kept)) {
            stream->SetCookieHeader(&kept);
            stored = true;
        }
    }
    if (!stored) PlayerCoreOf(core)->toplevel()->throwArgumentErrorId(2004);
}

}  // namespace zvmglue
