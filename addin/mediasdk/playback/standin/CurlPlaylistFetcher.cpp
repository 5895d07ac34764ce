#include "mediasdk/playback/standin/CurlPlaylistFetcher.h"

#include <curl/curl.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "mediasdk/net/ByteSource.h"
#include "mediasdk/net/HeaderCollection.h"

namespace mediasdk {

namespace {

constexpr int32_t kFetchOk = 0;
constexpr int32_t kFetchNotFound = 5;
constexpr int32_t kFetchNetworkError = 33;
constexpr int32_t kFetchAborted = 40;
constexpr int32_t kFetchTimeOut = 43;
constexpr long kTimeoutSeconds = 20;
constexpr long kFirstErrorStatus = 400;
constexpr int32_t kSchemeLocalPath = 3;

size_t append(char* bytes, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(bytes, size * count);
    return size * count;
}

// The headers of the last response of a transfer (a redirect's headers come first), or null.
HeaderHandle lastResponseHeaders(const std::string& headerLines) {
    const size_t last = headerLines.rfind("HTTP/");
    if (last == std::string::npos) return {};
    HeaderHandle headers = HeaderCollection::create(HeaderCollection::kResponse);
    if (headers) headers->parseBlock(headerLines.c_str() + last, headerLines.size() - last);
    return headers;
}

std::string headerText(const HeaderHandle& headers, int32_t id) {
    if (!headers) return {};
    const kernel::ASCIIString value = headers->getById(id);
    return std::string(value.c_str(), size_t(value.length()));
}

kernel::UTF8String utf8(const std::string& text) { return kernel::UTF8String(text.size(), text.data()); }

// A manifest named by a plain path is read from the disk, as the file source would.
int32_t readLocalFile(const kernel::UTF8String& path, FetchResult* out) {
    std::ifstream in(std::string(path.c_str(), size_t(path.length())), std::ios::binary);
    if (!in) return kFetchNotFound;
    out->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad() ? kFetchNetworkError : kFetchOk;
}

}  // namespace

void CurlPlaylistFetcher::initializeForProcess() {
    static const CURLcode once = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)once;
}

int CurlPlaylistFetcher::progress(void* self, long long, long long, long long, long long) {
    return static_cast<CurlPlaylistFetcher*>(self)->m_aborted.load() ? 1 : 0;
}

int32_t CurlPlaylistFetcher::fetchWhole(const kernel::UTF8String& url, bool, FetchResult* out) {
    if (m_aborted) return kFetchAborted;
    if (classifyUrlScheme(url.c_str()) == kSchemeLocalPath) return readLocalFile(url, out);
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return kFetchNetworkError;
    std::string body;
    std::string headerLines;
    curl_slist* requestHeaders = nullptr;
    if (m_networking != nullptr) {
        // As the HTTP source opens manifests: the cookie text only when it goes on every request.
        const std::string cookie = m_networking->useCookieHeaderForAllRequests ? m_networking->cookieHeader() : "";
        if (!cookie.empty()) requestHeaders = curl_slist_append(requestHeaders, ("Cookie: " + cookie).c_str());
        if (m_networking->keepAlive) requestHeaders = curl_slist_append(requestHeaders, "Connection: Keep-Alive");
        std::string name;
        std::string value;
        if (m_networking->traceHeader(&name, &value))
            requestHeaders = curl_slist_append(requestHeaders, (name + ": " + value).c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, requestHeaders);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headerLines);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");  // a compressed playlist arrives decoded
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective != nullptr && url.compareCString(effective) != 0)
        out->effectiveURL = kernel::UTF8String::fromCString(effective);
    curl_easy_cleanup(curl);
    curl_slist_free_all(requestHeaders);
    const HeaderHandle headers = lastResponseHeaders(headerLines);
    if (m_networking != nullptr && m_networking->readSetCookieHeader) {
        const std::string setCookie = headerText(headers, kHeaderSetCookie);
        if (!setCookie.empty()) m_networking->setCookieHeader(setCookie, true);
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) return kFetchAborted;
    if (code == CURLE_OPERATION_TIMEDOUT) return kFetchTimeOut;
    if (code != CURLE_OK) return kFetchNetworkError;
    if (status >= kFirstErrorStatus) {
        out->errorBody = kernel::UTF8String(body.size(), body.data());
        return kFetchNotFound;
    }
    out->data.assign(body.begin(), body.end());
    out->entityTag = utf8(headerText(headers, kHeaderETag));
    out->lastModified = utf8(headerText(headers, kHeaderLastModified));
    {
        std::lock_guard<std::mutex> lock(m_validatorsMutex);
        m_lastUrl = url;
        m_entityTag = out->entityTag;
        m_lastModified = out->lastModified;
    }
    return kFetchOk;
}

bool CurlPlaylistFetcher::keptValidators(const kernel::UTF8String& url, kernel::UTF8String* entityTag,
                                         kernel::UTF8String* lastModified) {
    std::lock_guard<std::mutex> lock(m_validatorsMutex);
    if (m_lastUrl.length() == 0 || kernel::UTF8String::compare(url, m_lastUrl) != 0) return false;
    if (m_entityTag.length() == 0 && m_lastModified.length() == 0) return false;
    *entityTag = m_entityTag;
    *lastModified = m_lastModified;
    return true;
}

}  // namespace mediasdk
