#pragma once
// HttpFetch: one HTTP(S) GET for a loader, run by libcurl without a thread of its own. The owner
// steps it from the script thread (Step); curl's callbacks run inside that call and only record
// what arrived, which the owner then takes (TakeData and the state getters), so no script runs
// inside curl.
//
// Limits: the declared size and the bytes received are checked against maxBytes before anything
// is kept; a response that brings no byte for stallSeconds (or a connection that does not open
// in that time) ends the fetch as failed.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Header lines ("Name: value", separated by CR LF or LF) as name and value pairs; a line without
// a name is left out, the blanks after the colon are not part of the value.
std::vector<std::pair<std::string, std::string>> HeaderLineFields(const std::string& lines);

class HttpFetch {
public:
    enum class Failure : int32_t { kNone, kConnect, kStatus, kTooLarge, kTimedOut, kBroken };

    HttpFetch(std::string url, int32_t stallSeconds, int64_t maxBytes);
    ~HttpFetch();
    HttpFetch(const HttpFetch&) = delete;
    HttpFetch& operator=(const HttpFetch&) = delete;

    // Before Start: the request is a POST of the body, with the header lines given ("Name: value",
    // separated by line breaks; lines without a name are left out).
    void SetPost(std::string body, std::string headerLines);
    // Before Start: header lines (as SetPost takes them) sent with a GET.
    void SetHeaderLines(std::string headerLines);
    // Before Start: an ftp:// address is fetched too (a policy file's; no headers, no redirects,
    // nothing but the file's bytes).
    void AllowFtp() {
        if (!m_started) m_allowFtp = true;
    }
    // False when the request could not be made (an unsupported address or curl refused it).
    bool Start();
    // Runs the transfer as far as it goes; with waitMs > 0 it first waits up to that long for
    // network activity. Nothing happens once the fetch is done.
    void Step(int32_t waitMs);

    // A successful final response's headers arrived (status 2xx).
    bool opened() const { return m_opened; }
    bool done() const { return m_done; }
    Failure failure() const { return m_failure; }
    // The final response's status, -1 while none arrived.
    int32_t status() const { return m_status; }
    // The declared length of the body, -1 when unknown.
    int64_t declaredLength() const { return m_declared; }
    const std::string& url() const { return m_url; }
    const std::string& responseUrl() const { return m_responseUrl; }
    // Whether the response came from another URL than the one asked for (a followed redirect).
    bool redirected() const { return m_redirected; }
    // The header lines of the final response ("Name: value\r\n" each, without its status line),
    // at most kMaxHeaderBytes of them; empty until the response came.
    static constexpr size_t kMaxHeaderBytes = 65536;
    const std::string& responseHeaders() const { return m_responseHeaders; }
    // The body bytes received since the last call.
    std::vector<uint8_t> TakeData();

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    void Finish(int32_t code);

    std::string m_url;
    std::string m_responseUrl;
    bool m_redirected = false;
    std::string m_responseHeaders;
    std::string m_lineHeaders;
    int32_t m_stallSeconds;
    int64_t m_maxBytes;
    void* m_multi = nullptr;
    void* m_easy = nullptr;
    bool m_post = false;
    std::string m_body;
    std::string m_headerLines;
    void* m_headerList = nullptr;
    bool m_started = false;
    bool m_allowFtp = false;
    bool m_ftp = false;
    bool m_opened = false;
    bool m_done = false;
    Failure m_failure = Failure::kNone;
    int32_t m_status = -1;
    int32_t m_lineStatus = -1;
    int64_t m_declared = -1;
    int64_t m_received = 0;
    std::vector<uint8_t> m_data;
};
