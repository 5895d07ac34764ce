#include "platform/osx/MacHTTPPost.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/PlayerTrace.h"
#include "platform/ThreadWait.h"
#include "platform/osx/OSXFileSystem.h"

namespace {

constexpr int32_t kHttpPort = 80;
constexpr int32_t kHttpsPort = 443;
constexpr int32_t kUserAgentYear = 2020;
constexpr uint32_t kLargestBody = 0xFFFFFFFFu;  // its + 1 would not fit
constexpr int32_t kStatusContinue = 100;

// The process's one cookie store, shared by every exchange.
CURLSH* SharedCookies() {
    static std::mutex guard;
    static CURLSH* share = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        CURLSH* s = curl_share_init();
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(
            s, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data, curl_lock_access, void*) { guard.lock(); });
        curl_share_setopt(
            s, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data, void*) { guard.unlock(); });
        return s;
    }();
    return share;
}

bool IsAsciiText(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F;
    });
}

// A cookie text that cannot end its line or field early in the store's line format.
bool IsCookieText(const char* text) { return text != nullptr && std::strpbrk(text, "\t\r\n") == nullptr; }

curl_slist* AppendHeader(curl_slist* list, const char* name, const std::string& value, bool* ok) {
    const std::string line = std::string(name) + ": " + value;
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) *ok = false;
    return grown != nullptr ? grown : list;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

MacHTTPPost::MacHTTPPost(OSXFileSystem* files, KeptStream** keepAlive, void* waitOwner)
    : owner(files), keepAliveStreams(keepAlive) {
    userAgent = "Velnor Zorvel Player ";
    userAgent.AppendInt(kUserAgentYear, 10);
    if (waitOwner != nullptr) {
        waitObject = new TThreadWait();
        waitObject->Init(waitOwner);
        // Free from the start: the first operation that waits goes on at once.
        waitObject->Signal();
    }
}

MacHTTPPost::~MacHTTPPost() {
    for (CookieNode* node = cookies; node != nullptr;) {
        CookieNode* next = node->next;
        std::free(node->name);
        std::free(node->value);
        std::free(node);
        node = next;
    }
    cookies = nullptr;
    Close();
    if (waitObject != nullptr) {
        waitObject->Destroy();
        delete waitObject;
        waitObject = nullptr;
    }
}

bool MacHTTPPost::SetServer(const char* serverHost, int32_t serverPort, bool useTls) {
    host = serverHost != nullptr ? serverHost : "";
    port = serverPort;
    secure = useTls;
    std::free(body);
    body = nullptr;
    bodyCapacity = 0;
    bodyLength = 0;
    responseText = "";
    statusCode = 0;
    return true;
}

void MacHTTPPost::BuildUrl(const char* toHost, int32_t toPort, bool tls, const char* path, std::string* url) const {
    *url = tls ? "https://" : "http://";
    *url += toHost != nullptr ? toHost : "";
    // The port left out is the default of the object's own setting, whatever the scheme.
    if (toPort != (secure ? kHttpsPort : kHttpPort)) *url += ":" + std::to_string(toPort);
    *url += path != nullptr ? path : "";
}

bool MacHTTPPost::NewRequest(const std::string& url) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return false;
    request = easy;
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, SharedCookies());
    // An empty cookie file turns the cookie engine on without reading a file.
    if (storeCookies) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &MacHTTPPost::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &MacHTTPPost::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    return ok;
}

void MacHTTPPost::AttachCookies() {
    auto* easy = static_cast<CURL*>(request);
    for (const CookieNode* node = cookies; node != nullptr; node = node->next) {
        if (!IsCookieText(node->name) || !IsCookieText(node->value) || node->name[0] == '\0') continue;
        // The store's line format: host, no subdomains, path "/", not secure only, a session cookie.
        const std::string line = std::string(host.c_str()) + "\tFALSE\t/\tFALSE\t0\t" + node->name + "\t" + node->value;
        curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
    }
}

bool MacHTTPPost::BeginUpload(const char* path, const char* headerLines, uint32_t contentLength) {
    if (contentLength != 0 && bodyFile == nullptr) {
        if (contentLength >= kLargestBody) return false;
        std::free(body);
        body = static_cast<char*>(std::malloc(static_cast<size_t>(contentLength) + 1));
        if (body == nullptr) return false;
        bodyCapacity = contentLength;
        bodyLength = 0;
    }
    std::string url;
    BuildUrl(host.c_str(), port, secure, path, &url);
    if (host.length() == 0 || !IsAsciiText(url)) return false;
    if (request != nullptr) curl_easy_cleanup(static_cast<CURL*>(request));
    request = nullptr;
    if (!NewRequest(url)) return false;
    AttachCookies();
    bool ok = true;
    auto* list = static_cast<curl_slist*>(headerList);
    list = AppendHeader(list, "Connection", "Close", &ok);
    list = AppendHeader(list, "User-Agent", userAgent.c_str(), &ok);
    list = AppendHeader(list, "x-zorvel-version", "2020,10,3,64", &ok);
    list = AppendHeader(list, "Accept-Types", "text/*", &ok);
    const std::string lines = headerLines != nullptr ? headerLines : "";
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find_first_of("\r\n", at);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(at, end - at);
        at = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        const size_t value = line.find_first_not_of(" \t", colon + 1);
        list = AppendHeader(list, line.substr(0, colon).c_str(),
                            value == std::string::npos ? std::string() : line.substr(value), &ok);
    }
    list = AppendHeader(list, "Content-Length", std::to_string(contentLength), &ok);
    headerList = list;
    ok = ok && curl_easy_setopt(static_cast<CURL*>(request), CURLOPT_HTTPHEADER, list) == CURLE_OK;
    return ok;
}

void MacHTTPPost::SpoolBodyToFile() {
    if (bodyFile != nullptr) PlayerTrace("MacHTTPPost: the body file is open already\n");
    if (body != nullptr) PlayerTrace("MacHTTPPost: the body is in memory already\n");
    if (owner == nullptr || !owner->CreateTemporaryFilePath(&bodyFilePath)) return;
    bodyFile = std::fopen(bodyFilePath.GetNative(), "wb");
    if (bodyFile == nullptr) {
        owner->DeleteFile(bodyFilePath);
        bodyFilePath.SetEmpty();
    }
}

bool MacHTTPPost::WriteBody(const void* bytes, uint32_t length) {
    if (bodyFile != nullptr) {
        if (std::fwrite(bytes, 1, length, bodyFile) != length) return false;
    } else {
        // More than BeginUpload made room for is refused, not written past the buffer.
        if (body == nullptr || length > bodyCapacity - bodyLength) return false;
        std::memcpy(body + bodyLength, bytes, length);
    }
    bodyLength += length;
    return true;
}

size_t MacHTTPPost::OnReadBody(char* out, size_t size, size_t count, void* self) {
    auto* post = static_cast<MacHTTPPost*>(self);
    const size_t room = size * count;
    if (post->bodyStream != nullptr) return std::fread(out, 1, room, post->bodyStream);
    const size_t n = std::min<size_t>(room, post->bodyLength - post->bodySent);
    if (n > 0) std::memcpy(out, post->body + post->bodySent, n);
    post->bodySent += static_cast<uint32_t>(n);
    return n;
}

int32_t MacHTTPPost::StartUpload() {
    auto* easy = static_cast<CURL*>(request);
    bool ok = easy != nullptr;
    if (ok && bodyFile != nullptr) {
        ok = std::fclose(bodyFile) == 0;
        bodyFile = nullptr;
        if (ok) ok = (bodyStream = std::fopen(bodyFilePath.GetNative(), "rb")) != nullptr;
    }
    if (ok) {
        bodySent = 0;
        responseHeaders = "";
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &MacHTTPPost::OnReadBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
        // Upload answers are gathered as text; the tunnelling reads go through Read.
        uploading = true;
        const CURLcode result = curl_easy_perform(easy);
        uploading = false;
        if (result != CURLE_OK) {
            statusCode = -1;
            ok = false;
        }
    }
    if (ok) return 0;
    Close();
    return 1;
}

size_t MacHTTPPost::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* post = static_cast<MacHTTPPost*>(self);
    const size_t n = size * count;
    // Nothing may be thrown back into the transfer: a failed allocation ends the exchange.
    try {
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        post->ParseResponseHeader(line);
    } catch (...) {
        return 0;
    }
    return n;
}

void MacHTTPPost::ParseResponseHeader(const std::string& line) {
    headerStarted = true;
    if (line.compare(0, 5, "HTTP/") == 0) {
        // Each status line starts a header block: an interim 100 gives way to the final answer.
        const size_t space = line.find(' ');
        statusCode = space != std::string::npos ? std::atoi(line.c_str() + space + 1) : 0;
        if (statusCode != kStatusContinue) responseHeaders = "";
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return;
    const std::string name = line.substr(0, colon);
    const size_t at = line.find_first_not_of(" \t", colon + 1);
    const std::string value = at != std::string::npos ? line.substr(at) : std::string();
    responseHeaders.Append(name.c_str());
    responseHeaders.Append(": ");
    responseHeaders.Append(value.c_str());
    responseHeaders.Append("\r\n");
    if (strcasecmp(name.c_str(), "Location") == 0) location = value.c_str();
}

size_t MacHTTPPost::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* post = static_cast<MacHTTPPost*>(self);
    const size_t n = size * count;
    try {
        if (post->uploading)
            post->responseText.AppendN(data, static_cast<int>(n));
        else
            post->received.append(data, n);
    } catch (...) {
        return 0;
    }
    return n;
}

bool MacHTTPPost::Send(const char* sendHost, const char* path, int32_t sendPort, const void* bytes, uint32_t length,
                       bool useTls, const char* contentType) {
    if (closing) return false;
    responseHeaders = "";
    if (waitObject != nullptr) waitObject->Wait(TThreadWait::kInfinite);
    std::string url;
    BuildUrl(sendHost, sendPort, useTls, path, &url);
    if (request != nullptr) curl_easy_cleanup(static_cast<CURL*>(request));
    request = nullptr;
    bool ok = NewRequest(url);
    if (ok) {
        auto* easy = static_cast<CURL*>(request);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, length != 0 ? bytes : "");
        if (contentType != nullptr) {
            headerList = AppendHeader(static_cast<curl_slist*>(headerList), "Content-Type", contentType, &ok);
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
        }
        CURLM* multi = curl_multi_init();
        ok = ok && multi != nullptr && curl_multi_add_handle(multi, easy) == CURLM_OK;
        responseStream = multi;
        received.clear();
        responseDone = false;
        headerStarted = false;
        // Open once the answer starts (or the exchange has ended without an error).
        while (ok && !headerStarted && !responseDone) ok = Pump(kReadRetryMs);
        if (ok) responsePending = true;
    }
    if (waitObject != nullptr) waitObject->Signal();
    if (!ok && !closing) Close();
    return ok;
}

bool MacHTTPPost::Pump(int32_t waitMs) {
    auto* multi = static_cast<CURLM*>(responseStream);
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        responseDone = true;
        if (message->data.result != CURLE_OK) {
            PlayerTrace("CFReadStreamGetError returns %d, %d\n", 1, static_cast<int>(message->data.result));
            statusCode = -1;
            return false;
        }
    }
    if (!responseDone && running > 0) curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    return true;
}

int32_t MacHTTPPost::Read(void* buffer, int32_t size) {
    if (waitObject != nullptr) waitObject->Wait(TThreadWait::kInfinite);
    responsePending = false;
    const int64_t start = NowMs();
    int32_t result = -1;
    while (!closing && responseStream != nullptr && size > 0) {
        if (!received.empty()) {
            const auto n = static_cast<int32_t>(std::min<size_t>(received.size(), static_cast<size_t>(size)));
            std::memcpy(buffer, received.data(), static_cast<size_t>(n));
            received.erase(0, static_cast<size_t>(n));
            result = n;
            break;
        }
        if (responseDone) break;
        if (NowMs() - start > kReadLimitMs) {
            auto* multi = static_cast<CURLM*>(responseStream);
            curl_multi_remove_handle(multi, static_cast<CURL*>(request));
            curl_multi_cleanup(multi);
            responseStream = nullptr;
            break;
        }
        if (!Pump(kReadRetryMs)) break;
    }
    if (waitObject != nullptr) waitObject->Signal();
    return result;
}

int64_t MacHTTPPost::GetBytesWritten() const {
    if (request == nullptr) return 0;
    long headerBytes = 0;
    curl_off_t bodyBytes = 0;
    curl_easy_getinfo(static_cast<CURL*>(request), CURLINFO_REQUEST_SIZE, &headerBytes);
    curl_easy_getinfo(static_cast<CURL*>(request), CURLINFO_SIZE_UPLOAD_T, &bodyBytes);
    return static_cast<int64_t>(headerBytes) + static_cast<int64_t>(bodyBytes);
}

void MacHTTPPost::Close() {
    TMutexLocker held(&lock);
    if (closing) return;
    closing = true;
    responsePending = false;
    // An operation running on another thread ends first.
    if (waitObject != nullptr) {
        waitObject->Wait(TThreadWait::kInfinite);
        waitObject->Signal();
    }
    if (responseStream != nullptr) {
        auto* multi = static_cast<CURLM*>(responseStream);
        if (request != nullptr) curl_multi_remove_handle(multi, static_cast<CURL*>(request));
        curl_multi_cleanup(multi);
        responseStream = nullptr;
    }
    if (request != nullptr) curl_easy_cleanup(static_cast<CURL*>(request));
    request = nullptr;
    curl_slist_free_all(static_cast<curl_slist*>(headerList));
    headerList = nullptr;
    if (bodyStream != nullptr) std::fclose(bodyStream);
    bodyStream = nullptr;
    std::free(body);
    body = nullptr;
    bodyCapacity = 0;
    if (bodyFile != nullptr) std::fclose(bodyFile);
    bodyFile = nullptr;
    if (!bodyFilePath.IsEmpty()) {
        if (owner != nullptr) owner->DeleteFile(bodyFilePath);
        bodyFilePath.SetEmpty();
    }
    responseText = "";
    received.clear();
    bodyLength = 0;
    closing = false;
}
