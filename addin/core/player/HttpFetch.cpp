#include "core/player/HttpFetch.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/player/PlayerRequestMaps.h"

namespace {

constexpr int32_t kMaxRedirects = 5;

// curl_global_init is not thread-safe: once for the process.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithCaseless(const char* text, size_t length, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (length < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> HeaderLineFields(const std::string& lines) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        std::string line = lines.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        size_t value = colon + 1;
        while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
        fields.emplace_back(line.substr(0, colon), line.substr(value));
    }
    return fields;
}

HttpFetch::HttpFetch(std::string url, int32_t stallSeconds, int64_t maxBytes)
    : m_url(std::move(url)), m_stallSeconds(stallSeconds > 0 ? stallSeconds : 1), m_maxBytes(maxBytes) {}

HttpFetch::~HttpFetch() {
    if (m_multi != nullptr && m_easy != nullptr) curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy != nullptr) curl_easy_cleanup(m_easy);
    if (m_multi != nullptr) curl_multi_cleanup(m_multi);
    curl_slist_free_all(static_cast<curl_slist*>(m_headerList));
}

void HttpFetch::SetPost(std::string body, std::string headerLines) {
    if (m_started) return;
    m_post = true;
    m_body = std::move(body);
    m_headerLines = std::move(headerLines);
}

void HttpFetch::SetHeaderLines(std::string headerLines) {
    if (!m_started) m_headerLines = std::move(headerLines);
}

bool HttpFetch::Start() {
    if (m_started) return false;
    m_started = true;
    const bool http = StartsWithCaseless(m_url.c_str(), m_url.size(), "http://") ||
                      StartsWithCaseless(m_url.c_str(), m_url.size(), "https://");
    m_ftp = m_allowFtp && StartsWithCaseless(m_url.c_str(), m_url.size(), "ftp://");
    if ((!http && !m_ftp) || m_url.find('\0') != std::string::npos || m_headerLines.find('\0') != std::string::npos)
        return false;
    InitCurlOnce();
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    m_easy = easy;
    m_multi = multi;
    if (easy == nullptr || multi == nullptr) return false;
    curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, m_ftp ? "ftp" : "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, m_ftp ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_stallSeconds));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_stallSeconds));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxBytes));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpFetch::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpFetch::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (m_post) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_body.data());
    }
    // What script asked every request to carry (its cookies and headers) follows the request's own.
    if (!m_ftp) {
        const std::string extra = PlayerRequestMaps::HeaderLines();
        if (!extra.empty()) {
            if (!m_headerLines.empty() && m_headerLines.back() != '\n') m_headerLines += "\r\n";
            m_headerLines += extra;
        }
    }
    if (!m_headerLines.empty()) {
        curl_slist* list = nullptr;
        for (size_t at = 0; at < m_headerLines.size();) {
            size_t end = m_headerLines.find_first_of("\r\n", at);
            if (end == std::string::npos) end = m_headerLines.size();
            const std::string line = m_headerLines.substr(at, end - at);
            if (line.find(':') != std::string::npos && line[0] != ':') {
                curl_slist* longer = curl_slist_append(list, line.c_str());
                if (longer == nullptr) break;
                list = longer;
            }
            at = end + 1;
        }
        m_headerList = list;
        if (list != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    }
    return curl_multi_add_handle(multi, easy) == CURLM_OK;
}

size_t HttpFetch::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* fetch = static_cast<HttpFetch*>(self);
    const size_t length = size * count;
    // An ftp server's replies are no response headers.
    if (fetch->m_ftp) return length;
    if (StartsWithCaseless(data, length, "http/")) {
        // "HTTP/1.1 200 OK": the code after the first space.
        size_t i = 0;
        while (i < length && data[i] != ' ') ++i;
        int32_t code = 0;
        int32_t digits = 0;
        for (++i; i < length && digits < 3 && data[i] >= '0' && data[i] <= '9'; ++i, ++digits)
            code = code * 10 + (data[i] - '0');
        fetch->m_lineStatus = digits == 3 ? code : -1;
        fetch->m_lineHeaders.clear();
        return length;
    }
    const bool blank = length == 2 ? data[0] == '\r' && data[1] == '\n' : length == 1 && data[0] == '\n';
    if (!blank) {
        // Lines past the bound are left out: no header a reader asks for is that long.
        if (fetch->m_lineHeaders.size() + length <= kMaxHeaderBytes && std::memchr(data, 0, length) == nullptr)
            fetch->m_lineHeaders.append(data, length);
        return length;
    }
    const int32_t code = fetch->m_lineStatus;
    // Interim answers and followed redirects are not the response.
    if (code >= 100 && code < 200) return length;
    if (code >= 300 && code < 400) {
        char* location = nullptr;
        curl_easy_getinfo(fetch->m_easy, CURLINFO_REDIRECT_URL, &location);
        if (location != nullptr) return length;
    }
    fetch->m_status = code;
    fetch->m_responseHeaders.swap(fetch->m_lineHeaders);
    fetch->m_lineHeaders.clear();
    if (code >= 200 && code < 300) {
        curl_off_t declared = -1;
        curl_easy_getinfo(fetch->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        fetch->m_declared = declared;
        if (declared > fetch->m_maxBytes) {
            fetch->m_failure = Failure::kTooLarge;
            return 0;
        }
        fetch->m_opened = true;
        // Where the body comes from is known from here on: its reader may need to check it first.
        char* effective = nullptr;
        curl_easy_getinfo(fetch->m_easy, CURLINFO_EFFECTIVE_URL, &effective);
        if (effective != nullptr) fetch->m_responseUrl = effective;
        long redirects = 0;
        curl_easy_getinfo(fetch->m_easy, CURLINFO_REDIRECT_COUNT, &redirects);
        fetch->m_redirected = redirects > 0;
    }
    return length;
}

size_t HttpFetch::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* fetch = static_cast<HttpFetch*>(self);
    const size_t length = size * count;
    // The file's bytes are an ftp transfer's only answer.
    if (fetch->m_ftp) fetch->m_opened = true;
    // The body of an error answer is not content.
    if (!fetch->m_opened) return length;
    if (static_cast<int64_t>(length) > fetch->m_maxBytes - fetch->m_received) {
        fetch->m_failure = Failure::kTooLarge;
        return 0;
    }
    fetch->m_received += static_cast<int64_t>(length);
    fetch->m_data.insert(fetch->m_data.end(), reinterpret_cast<uint8_t*>(data),
                         reinterpret_cast<uint8_t*>(data) + length);
    return length;
}

void HttpFetch::Step(int32_t waitMs) {
    if (m_done) return;
    if (m_multi == nullptr || m_easy == nullptr) {
        m_done = true;
        m_failure = Failure::kConnect;
        return;
    }
    if (waitMs > 0) curl_multi_poll(m_multi, nullptr, 0, waitMs, nullptr);
    int running = 0;
    curl_multi_perform(m_multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg == CURLMSG_DONE) Finish(static_cast<int32_t>(message->data.result));
    }
}

void HttpFetch::Finish(int32_t code) {
    m_done = true;
    char* effective = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective != nullptr) m_responseUrl = effective;
    long redirects = 0;
    curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_COUNT, &redirects);
    m_redirected = redirects > 0;
    // A response refused while its headers came (its length) still had its status.
    if (m_status == -1 && m_lineStatus >= 200) m_status = m_lineStatus;
    if (m_failure != Failure::kNone) return;
    switch (static_cast<CURLcode>(code)) {
    case CURLE_OK:
        // An empty file transfers no byte.
        if (m_ftp) m_opened = true;
        if (!m_opened) m_failure = Failure::kStatus;
        // A body shorter than its declared length is broken (curl reports most as partial).
        else if (m_declared >= 0 && m_received != m_declared)
            m_failure = Failure::kBroken;
        return;
    case CURLE_OPERATION_TIMEDOUT: m_failure = Failure::kTimedOut; return;
    case CURLE_FILESIZE_EXCEEDED: m_failure = Failure::kTooLarge; return;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: m_failure = Failure::kConnect; return;
    default: m_failure = m_opened ? Failure::kBroken : Failure::kConnect; return;
    }
}

std::vector<uint8_t> HttpFetch::TakeData() {
    std::vector<uint8_t> data;
    data.swap(m_data);
    return data;
}
