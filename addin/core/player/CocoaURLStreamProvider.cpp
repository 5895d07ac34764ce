#include "core/player/CocoaURLStreamProvider.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/URLRequest.h"

void URLResponseMessage::Execute(CocoaURLStreamProvider* target) {
    if (!m_response->http) return;
    target->OnResponse(m_response->url, m_response->statusCode, m_response->expectedContentLength,
                       m_response->headerFields);
}

void URLDataMessage::Execute(CocoaURLStreamProvider* target) { target->OnData(*this); }

void URLFinishedMessage::Execute(CocoaURLStreamProvider* target) { target->OnFinished(); }

void URLFailedMessage::Execute(CocoaURLStreamProvider* target) { target->OnFailed(*this); }

namespace {

std::string HttpFailureText(HttpFetch::Failure failure, int32_t status, int32_t stallSeconds) {
    switch (failure) {
    case HttpFetch::Failure::kNone: return {};
    case HttpFetch::Failure::kConnect: return "the server could not be reached";
    case HttpFetch::Failure::kStatus: return "the server answered " + std::to_string(status);
    case HttpFetch::Failure::kTooLarge: return "the content is larger than a load may bring";
    case HttpFetch::Failure::kTimedOut: return "nothing arrived for " + std::to_string(stallSeconds) + " seconds";
    case HttpFetch::Failure::kBroken: return "the transfer broke off";
    }
    return "the load failed";
}

bool StartsWithCaseless(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The local file a URL names: a file: URL's path (without its query or fragment), or a plain
// absolute path; empty for anything else.
std::string LocalPathOf(const std::string& url) {
    if (!url.empty() && url[0] == '/') return url.substr(0, url.find_first_of("?#"));
    ParsedURL parsed;
    if (!StartsWithCaseless(url, "file:") || !parsed.Parse(url.c_str()) || parsed.kind != ParsedURL::kFile) return {};
    return CorePlayer::FileURLPath(parsed.path.substr(0, parsed.path.find_first_of("?#")));
}

}  // namespace

// Turns what a transfer reports into the provider's messages: HttpFetch's state after each of
// its steps on the player's thread, or a file's bytes read on the reader thread.
class CocoaURLStreamProvider::ZV_PlayerURLAdapter {
public:
    explicit ZV_PlayerURLAdapter(CocoaURLStreamProvider* provider) : m_provider(provider) {}

    void AfterFetchStep(HttpFetch& fetch) {
        if (fetch.opened() && !m_responded) {
            m_responded = true;
            auto response = std::make_shared<URLResponse>();
            response->http = true;
            response->url = fetch.responseUrl().empty() ? fetch.url() : fetch.responseUrl();
            response->statusCode = fetch.status();
            response->expectedContentLength = fetch.declaredLength();
            response->headerFields = HeaderLineFields(fetch.responseHeaders());
            m_provider->Post(new URLResponseMessage(std::move(response)), true);
        }
        std::vector<uint8_t> data = fetch.TakeData();
        if (!data.empty())
            m_provider->Post(new URLDataMessage(std::make_shared<const std::vector<uint8_t>>(std::move(data)), false),
                             true);
        if (!fetch.done() || m_ended) return;
        m_ended = true;
        if (fetch.failure() == HttpFetch::Failure::kNone)
            m_provider->Post(new URLFinishedMessage, true);
        else
            m_provider->Post(
                new URLFailedMessage(static_cast<int32_t>(fetch.failure()),
                                     HttpFailureText(fetch.failure(), fetch.status(), m_provider->m_stallSeconds)),
                true);
    }

    // The reader thread's loop over an open file; it owns fd.
    void ReadFile(int fd, std::string path) {
        pthread_setname_np(pthread_self(), "URLFileReader");
        for (;;) {
            auto chunk = std::make_shared<std::vector<uint8_t>>(kFileChunkBytes);
            const ssize_t n = read(fd, chunk->data(), chunk->size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                m_provider->Post(new URLFailedMessage(error, "cannot read " + path + ": " + std::strerror(error)),
                                 false);
                break;
            }
            if (n == 0) {
                m_provider->Post(new URLFinishedMessage, false);
                break;
            }
            chunk->resize(static_cast<size_t>(n));
            if (!m_provider->Post(new URLDataMessage(std::move(chunk), true), false)) break;
        }
        close(fd);
    }

private:
    CocoaURLStreamProvider* m_provider;
    bool m_responded = false;
    bool m_ended = false;
};

CocoaURLStreamProvider::CocoaURLStreamProvider(std::string url, int32_t stallSeconds, int64_t maxBytes)
    : m_url(std::move(url)), m_stallSeconds(stallSeconds > 0 ? stallSeconds : 1), m_maxBytes(maxBytes),
      m_adapter(std::make_unique<ZV_PlayerURLAdapter>(this)) {}

CocoaURLStreamProvider::~CocoaURLStreamProvider() {
    {
        MonitorLocker<QueueState> lock(&m_queue);
        m_queue.state().stopping = true;
        m_queue.NotifyAll();
    }
    if (m_reader.joinable()) m_reader.join();
    for (NetworkASyncMessageImpl* message = m_queue.state().head; message != nullptr;) {
        NetworkASyncMessageImpl* next = message->m_next;
        message->Release();
        message = next;
    }
}

void CocoaURLStreamProvider::SetPost(std::string body, std::string headerLines) {
    if (m_started) return;
    m_post = true;
    m_body = std::move(body);
    m_headerLines = std::move(headerLines);
}

void CocoaURLStreamProvider::SetHeaderLines(std::string headerLines) {
    if (!m_started) m_headerLines = std::move(headerLines);
}

bool CocoaURLStreamProvider::Start() {
    if (m_started) return false;
    m_started = true;
    if (StartsWithCaseless(m_url, "http://") || StartsWithCaseless(m_url, "https://")) {
        m_fetch = std::make_unique<HttpFetch>(m_url, m_stallSeconds, m_maxBytes);
        if (m_post)
            m_fetch->SetPost(m_body, m_headerLines);
        else
            m_fetch->SetHeaderLines(m_headerLines);
        if (m_fetch->Start()) return true;
        Fail(Failure::kConnect, "the request could not be made");
        return false;
    }
    m_path = LocalPathOf(m_url);
    if (m_path.empty() || m_path.find('\0') != std::string::npos) {
        m_path.clear();
        Fail(Failure::kConnect, "no loads over this kind of address");
        return false;
    }
    const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        Fail(Failure::kConnect, "cannot open " + m_path + ": " + std::strerror(error));
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        Fail(Failure::kConnect, "cannot open " + m_path + ": not a file");
        return false;
    }
    if (info.st_size > m_maxBytes) {
        close(fd);
        Fail(Failure::kTooLarge, m_path + " is larger than a load may bring");
        return false;
    }
    // A local file has no status of its own: it answers 0 at once, with its size.
    m_opened = true;
    m_status = 0;
    m_declared = static_cast<int64_t>(info.st_size);
    m_responseUrl = m_url;
    m_reader = std::thread([this, fd, path = m_path] { m_adapter->ReadFile(fd, path); });
    return true;
}

bool CocoaURLStreamProvider::Post(NetworkASyncMessageImpl* message, bool onPlayerThread) {
    if (onPlayerThread) {
        message->Execute(this);
        message->Release();
        return true;
    }
    const auto* data = dynamic_cast<URLDataMessage*>(message);
    const bool counted = data != nullptr && data->counted();
    MonitorLocker<QueueState> lock(&m_queue);
    QueueState& state = m_queue.state();
    while (counted && state.dataInFlight > kMaxDataInFlight && !state.stopping)
        m_queue.Wait(Monitor<QueueState>::kInfinite);
    if (state.stopping) {
        message->Release();
        return false;
    }
    if (counted) ++state.dataInFlight;
    message->m_next = nullptr;
    if (state.tail != nullptr)
        state.tail->m_next = message;
    else
        state.head = message;
    state.tail = message;
    m_queue.NotifyAll();
    return true;
}

void CocoaURLStreamProvider::RunQueued() {
    NetworkASyncMessageImpl* message = nullptr;
    {
        MonitorLocker<QueueState> lock(&m_queue);
        message = m_queue.state().head;
        m_queue.state().head = nullptr;
        m_queue.state().tail = nullptr;
    }
    while (message != nullptr) {
        NetworkASyncMessageImpl* next = message->m_next;
        message->Execute(this);
        message->Release();
        message = next;
    }
}

void CocoaURLStreamProvider::Step(int32_t waitMs) {
    if (m_fetch != nullptr) {
        m_fetch->Step(waitMs);
        m_adapter->AfterFetchStep(*m_fetch);
        return;
    }
    if (!m_reader.joinable() || m_done) return;
    if (waitMs > 0) {
        MonitorLocker<QueueState> lock(&m_queue);
        if (m_queue.state().head == nullptr) m_queue.Wait(static_cast<uint32_t>(waitMs));
    }
    RunQueued();
}

void CocoaURLStreamProvider::OnResponse(const std::string& url, int32_t statusCode, int64_t expectedLength,
                                        const std::vector<std::pair<std::string, std::string>>& headerFields) {
    if (m_done) return;
    m_opened = true;
    m_status = statusCode;
    m_declared = expectedLength;
    m_responseUrl = url;
    m_redirected = url != m_url;
    m_responseHeaders.clear();
    for (const auto& [name, value] : headerFields) m_responseHeaders += name + ": " + value + "\r\n";
}

void CocoaURLStreamProvider::OnData(const URLDataMessage& message) {
    if (message.counted()) {
        MonitorLocker<QueueState> lock(&m_queue);
        --m_queue.state().dataInFlight;
        m_queue.NotifyAll();
    }
    if (m_done) return;
    const std::vector<uint8_t>& bytes = message.data();
    if (m_received + static_cast<int64_t>(bytes.size()) > m_maxBytes) {
        Fail(Failure::kTooLarge, "the content is larger than a load may bring");
        return;
    }
    m_received += static_cast<int64_t>(bytes.size());
    m_data.insert(m_data.end(), bytes.begin(), bytes.end());
}

void CocoaURLStreamProvider::OnFinished() {
    if (m_done) return;
    m_done = true;
    m_opened = true;
}

void CocoaURLStreamProvider::OnFailed(const URLFailedMessage& message) {
    if (m_done) return;
    Fail(m_fetch != nullptr ? m_fetch->failure() : Failure::kBroken, message.reason());
}

void CocoaURLStreamProvider::Fail(Failure failure, const std::string& reason) {
    m_done = true;
    m_failure = failure == Failure::kNone ? Failure::kBroken : failure;
    m_failureText = reason;
    if (m_fetch == nullptr) return;
    if (m_fetch->status() > 0) m_status = m_fetch->status();
    m_responseUrl = m_fetch->responseUrl();
}

std::vector<uint8_t> CocoaURLStreamProvider::TakeData() {
    std::vector<uint8_t> out;
    out.swap(m_data);
    return out;
}
