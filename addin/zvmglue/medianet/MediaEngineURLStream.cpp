#include "zvmglue/medianet/MediaEngineURLStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerMediaEngine.h"
#include "core/player/HttpFetch.h"
#include "mediasdk/net/CurlHttpReader.h"
#include "mediasdk/net/HttpMessages.h"
#include "mediasdk/net/NetworkSession.h"
#include "zvmglue/medianet/AVURLStreamGlue.h"

namespace {

constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
constexpr int32_t kMethodGet = 1;
constexpr int32_t kMethodPost = 3;

mediasdk::kernel::ASCIIString Ascii(const std::string& text) {
    return mediasdk::kernel::ASCIIString(text.size(), text.data());
}

bool IsContentType(const std::string& name) {
    static constexpr const char* kName = "content-type";
    if (name.size() != std::strlen(kName)) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i]) return false;
    }
    return true;
}

}  // namespace

std::string EngineHeaderText(const mediasdk::HeaderViewHandle& headers, const char* name) {
    if (!headers) return {};
    const mediasdk::kernel::ASCIIString value = headers->get(mediasdk::kernel::ASCIIString(std::strlen(name), name));
    return value.c_str() != nullptr ? std::string(value.c_str(), value.length()) : std::string();
}

uint8_t* ReserveEngineReceiveSpace(std::vector<uint8_t>& buffer, int64_t pending, int64_t contentLength, int64_t wanted,
                                   int32_t* length) {
    const int64_t cap = std::min<int64_t>(wanted, INT32_MAX);
    const int64_t needed = pending + cap;
    if (static_cast<int64_t>(buffer.size()) < needed)
        buffer.resize(static_cast<size_t>(std::max(needed, std::min<int64_t>(contentLength, INT32_MAX))));
    *length = static_cast<int32_t>(std::min<int64_t>(cap, static_cast<int64_t>(buffer.size()) - pending));
    return buffer.data() + pending;
}

mediasdk::HttpReader* StartEngineHttpRequest(mediasdk::NetworkSession* session, const EngineHttpRequest& wanted,
                                             mediasdk::HttpConnectionListener* listener) {
    if (session == nullptr) return nullptr;
    mediasdk::HeaderHandle headers = session->createHeaders();
    if (!headers) return nullptr;
    for (const auto& [name, value] : HeaderLineFields(wanted.headerText)) {
        // Every engine request goes with the form content type, set below.
        if (value.empty() || IsContentType(name)) continue;
        headers->set(Ascii(name), Ascii(value));
    }
    if (!wanted.cookie.empty()) headers->set(Ascii("Cookie"), Ascii(wanted.cookie));
    headers->set(Ascii("User-Agent"), session->userAgent());
    headers->set(Ascii("Content-Type"), Ascii(kFormContentType));
    if (wanted.hasBody) headers->set(Ascii("Content-Length"), Ascii(std::to_string(wanted.body.size())));
    const mediasdk::URLHandle url =
        mediasdk::URLComponents::create(mediasdk::kernel::UTF8String::fromCString(wanted.url.c_str()));
    if (!url || !url->valid()) return nullptr;
    mediasdk::RequestHandle request = session->createRequest(url, wanted.hasBody ? kMethodPost : kMethodGet, true);
    if (!request) return nullptr;
    request->setHeaders(headers);
    if (wanted.hasBody) request->setBody(mediasdk::BodyHandle(new mediasdk::ByteBlock{wanted.body}));
    // libcurl's process-wide set-up before the reader's thread starts.
    mediasdk::CurlHttpReader::initializeForProcess();
    mediasdk::HttpReader* reader = session->createReaderViaOwner(listener, request);
    if (reader == nullptr) return nullptr;
    if (reader->start(request) != 0) {
        delete reader;
        return nullptr;
    }
    return reader;
}

// ---- MediaEngineURLListener.

void MediaEngineURLListener::response(mediasdk::HttpReader*, const mediasdk::ResponseHandle& response) {
    if (!response) return;
    const mediasdk::HeaderViewHandle headers = response->headers();
    m_owner->OnResponse(response->status(), EngineHeaderText(headers, "Set-Cookie"),
                        ParseContentLength(EngineHeaderText(headers, "Content-Length")));
}

bool MediaEngineURLListener::deferDelivery() { return m_owner->holdsRedirects(); }

void MediaEngineURLListener::redirected(mediasdk::HttpReader* reader, const mediasdk::URLHandle& finalUrl,
                                        bool success) {
    const std::string text =
        finalUrl ? std::string(finalUrl->text().c_str(), finalUrl->text().length()) : std::string();
    m_owner->OnRedirected(reader, text, success);
}

uint8_t* MediaEngineURLListener::writeBuffer(mediasdk::HttpReader*, int64_t pending, int32_t* length) {
    return m_owner->OnDataRequest(pending, length);
}

void MediaEngineURLListener::dataWritten(mediasdk::HttpReader*, uint8_t*, int32_t length) {
    m_owner->OnDataWritten(length);
}

void MediaEngineURLListener::failed(mediasdk::HttpReader*, int32_t) { m_owner->OnEnded(MediaEngineURLStream::kFailed); }

void MediaEngineURLListener::completed(mediasdk::HttpReader*) { m_owner->OnEnded(MediaEngineURLStream::kCompleted); }

// ---- MediaEngineURLStream.

mediasdk::NetworkSession* AcquireEngineSession(CorePlayer* player) {
    PlayerMediaEngine* engine = player != nullptr ? player->GetMediaEngine() : nullptr;
    return mediasdk::NetworkSession::acquire(false, engine != nullptr ? engine->mediaHost() : nullptr);
}

MediaEngineURLStream::MediaEngineURLStream(CorePlayer* player) : m_player(player) {}

MediaEngineURLStream::~MediaEngineURLStream() {
    StopReader();
    if (m_session != nullptr) m_session->release();
}

void MediaEngineURLStream::StopReader() {
    // The reader's thread may be inside a report: it sees the closed state, and the cancel waits
    // for it to end before the reader and its listener go.
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_closed = true;
    }
    if (m_reader != nullptr) {
        m_reader->cancel();
        delete m_reader;
        m_reader = nullptr;
    }
    delete m_listener;
    m_listener = nullptr;
}

bool MediaEngineURLStream::StartRequest(const std::string& url, const std::string& headerText,
                                        const std::string* postData) {
    StopReader();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_closed = false;
        m_pending = 0;
        m_contentLength = -1;
        m_setCookie.clear();
        m_state = kRunning;
        m_status = 0;
        m_url = url;
        m_finalUrl = url;
        m_responded = false;
        m_redirectHeld = false;
    }
    EngineHttpRequest request;
    request.url = url;
    request.headerText = headerText;
    request.hasBody = postData != nullptr;
    if (postData != nullptr) request.body = *postData;
    // The session is the player's at this moment (a restart may find a new one).
    if (m_session != nullptr) m_session->release();
    m_session = AcquireEngineSession(m_player);
    m_listener = new MediaEngineURLListener(this);
    m_reader = StartEngineHttpRequest(m_session, request, m_listener);
    return m_reader != nullptr;
}

std::vector<uint8_t> MediaEngineURLStream::TakeData() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<uint8_t> bytes;
    // A region the reader is writing stays until its bytes are committed.
    if (m_pending == 0 || m_writing) return bytes;
    bytes.assign(m_buffer.begin(), m_buffer.begin() + m_pending);
    m_pending = 0;
    return bytes;
}

int32_t MediaEngineURLStream::state() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pending > 0 ? kRunning : m_state;
}

int64_t MediaEngineURLStream::contentLength() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_contentLength;
}

std::string MediaEngineURLStream::setCookie() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_setCookie;
}

bool MediaEngineURLStream::responded() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_responded && !m_redirectHeld;
}

std::string MediaEngineURLStream::responseUrl() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_finalUrl;
}

bool MediaEngineURLStream::TakeRedirect(std::string* url) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_redirectHeld) return false;
    m_redirectHeld = false;
    *url = m_finalUrl;
    return true;
}

void MediaEngineURLStream::FollowRedirect(bool follow) {
    // A refusal reports the failure through the listener and waits for the reader's thread.
    if (m_reader != nullptr) m_reader->approveRedirect(follow);
}

uint64_t MediaEngineURLStream::reports() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_reports;
}

bool MediaEngineURLStream::WaitForActivity(uint64_t seen, int32_t ms) {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    return m_activity.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_reports != seen; });
}

void MediaEngineURLStream::Signal() {
    ++m_reports;
    m_activity.notify_all();
}

void MediaEngineURLStream::OnRedirected(mediasdk::HttpReader* reader, const std::string& finalUrl, bool success) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_closed) return;
        if (!finalUrl.empty()) m_finalUrl = finalUrl;
        m_responded = true;
        Signal();
        if (m_holdRedirects && success && !finalUrl.empty() && finalUrl != m_url) {
            // The owner checks the new address; the reader holds the body until then.
            m_redirectHeld = true;
            return;
        }
    }
    if (m_holdRedirects) reader->approveRedirect(true);
}

uint8_t* MediaEngineURLStream::OnDataRequest(int64_t wanted, int32_t* length) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *length = 0;
    if (m_closed || wanted <= 0) return nullptr;
    m_writing = true;
    return ReserveEngineReceiveSpace(m_buffer, m_pending, m_contentLength, wanted, length);
}

void MediaEngineURLStream::OnDataWritten(int32_t length) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_writing = false;
    if (!m_closed && length > 0) m_pending += length;
    Signal();
}

void MediaEngineURLStream::OnEnded(int32_t code) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_closed && m_state == kRunning) m_state = code;
    Signal();
}

void MediaEngineURLStream::OnResponse(int32_t status, const std::string& setCookie, int64_t contentLength) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_closed) return;
    m_status = status;
    m_setCookie = setCookie;
    m_contentLength = contentLength;
}
