#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/TMutex.h"
#include "core/ZorvelFileString.h"
#include "core/ZorvelString.h"

class OSXFileSystem;
class TThreadWait;

// One HTTP POST exchange at a time on libcurl: the file upload back end streams a body (in
// memory, or spooled to a temporary file when large) and collects the answer; the tunnelling
// transport sends complete bodies and reads the answers. Cookies go through the process's shared
// cookie store. The object can be used again after Close.
class MacHTTPPost {
public:
    // A node of the upload back end's cookie list; name and value come from malloc.
    struct CookieNode {
        char* name;
        char* value;
        CookieNode* next;
    };
    // A response stream kept for connection reuse (the tunnelling transport's list).
    struct KeptStream {
        void* stream;
        KeptStream* next;
    };
    static constexpr int32_t kReadLimitMs = 10000;
    static constexpr int32_t kReadRetryMs = 20;

    // files: the owner player's file system (temporary body files); waitOwner null: no wait
    // object (one thread uses the object).
    MacHTTPPost(OSXFileSystem* files, KeptStream** keepAliveStreams, void* waitOwner);
    ~MacHTTPPost();
    MacHTTPPost(const MacHTTPPost&) = delete;
    MacHTTPPost& operator=(const MacHTTPPost&) = delete;

    bool SetServer(const char* host, int32_t port, bool secure);
    // The list belongs to the object from here on.
    void SetCookies(CookieNode* list) { cookies = list; }
    void SpoolBodyToFile();
    bool BeginUpload(const char* path, const char* headerLines, uint32_t contentLength);
    bool WriteBody(const void* bytes, uint32_t length);
    // 0 when the upload ran, 1 on failure (the object is closed). The answer is in statusCode,
    // responseHeaders, location and responseText.
    int32_t StartUpload();
    bool Send(const char* host, const char* path, int32_t port, const void* body, uint32_t length, bool secure,
              const char* contentType);
    int32_t Read(void* buffer, int32_t size);
    void Close();
    int32_t GetStatusCode() const { return statusCode; }
    int64_t GetBytesWritten() const;
    // One line of the answer's head as the transfer hands it (no line end): a status line starts
    // a new head; a field is kept as "Name: value\r\n" and "Location" also in location.
    void ParseResponseHeader(const std::string& line);

    int32_t statusCode = 0;
    ZorvelString host;
    ZorvelString userAgent;
    ZorvelString responseHeaders;
    ZorvelString location;
    ZorvelString responseText;
    int32_t port = 0;
    bool secure = false;
    bool storeCookies = true;
    ZorvelFileString bodyFilePath;
    TThreadWait* waitObject = nullptr;

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static size_t OnReadBody(char* out, size_t size, size_t count, void* self);
    void BuildUrl(const char* toHost, int32_t toPort, bool tls, const char* path, std::string* url) const;
    bool NewRequest(const std::string& url);
    void AttachCookies();
    bool Pump(int32_t waitMs);

    OSXFileSystem* owner;
    void* request = nullptr;         // CURL easy handle
    void* responseStream = nullptr;  // CURLM multi handle of a sent request
    void* headerList = nullptr;      // curl_slist
    FILE* bodyStream = nullptr;      // the spooled body being sent
    char* body = nullptr;
    uint32_t bodyLength = 0;
    uint32_t bodyCapacity = 0;
    uint32_t bodySent = 0;
    bool responsePending = false;
    bool closing = false;
    bool responseDone = false;
    bool headerStarted = false;
    bool uploading = false;
    TMutex lock;
    FILE* bodyFile = nullptr;
    KeptStream** keepAliveStreams;
    CookieNode* cookies = nullptr;
    std::string received;  // response bytes not yet read
};
