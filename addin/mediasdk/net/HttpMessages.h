#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/net/HeaderCollection.h"
#include "mediasdk/net/SharedHandle.h"
#include "mediasdk/net/URLComponents.h"

namespace mediasdk {

// A request body: bytes the request owns.
struct ByteBlock {
    std::string bytes;
};
using BodyHandle = SharedHandle<ByteBlock>;

class HttpRequest;
using RequestHandle = SharedHandle<HttpRequest>;
class HttpResponse;
using ResponseHandle = SharedHandle<HttpResponse>;
using HeaderViewHandle = SharedHandle<HeaderView>;

// What one HTTP exchange asks for: the URL, headers and body, with the options and records the
// code that receives the request through a session owner may use.
class HttpRequest {
public:
    struct HostEntry {
        URLHandle url;
        kernel::UTF8String first;
        kernel::UTF8String second;
    };
    struct DataBlock {
        const uint8_t* data = nullptr;
        int32_t length = 0;
    };
    struct Auxiliary {
        kernel::UTF8String first;
        kernel::UTF8String second;
        DataBlock block1;
        DataBlock block2;
    };

    HttpRequest(const URLHandle& url, int32_t mode, bool creationFlag)
        : m_mode(mode), m_creationFlag(creationFlag), m_url(url) {}
    virtual ~HttpRequest() = default;

    virtual kernel::UTF8String host() const { return m_url ? m_url->host() : kernel::UTF8String(); }
    virtual uint16_t port() const { return m_url ? m_url->port() : 0; }
    virtual RequestHandle clone() const;
    virtual URLHandle url() const { return m_url; }
    virtual bool creationFlag() const { return m_creationFlag; }
    virtual void setOption(int32_t option) { m_option = option; }
    virtual void addHostEntry(const URLHandle& url, const kernel::UTF8String& first, const kernel::UTF8String& second);
    virtual void setAuxiliaryStrings(const kernel::UTF8String& first, const kernel::UTF8String& second);
    virtual void setAuxiliaryData(const kernel::UTF8String& first, int32_t length1, const uint8_t* const* data1,
                                  const kernel::UTF8String& second, int32_t length2, const uint8_t* const* data2);
    virtual void setRequestString(const kernel::UTF8String& text) { m_requestString = text; }
    virtual void setHeaders(const HeaderHandle& headers) { m_headers = headers; }
    virtual HeaderCollection* headers() const { return m_headers.get(); }
    virtual void setBody(const BodyHandle& body) { m_body = body; }
    virtual BodyHandle body() const { return m_body; }
    virtual void setOptionFlag1(bool on) { m_optionFlag1 = on; }
    virtual void setOptionFlag2(bool on) { m_optionFlag2 = on; }
    virtual void setOptionFlag3(bool on) { m_optionFlag3 = on; }

    int32_t mode() const { return m_mode; }
    int32_t option() const { return m_option; }
    bool optionFlag3() const { return m_optionFlag3; }
    kernel::UTF8String requestString() const { return m_requestString; }
    const SharedHandle<HostEntry>* hostEntry(const kernel::UTF8String& host) const;
    const SharedHandle<Auxiliary>& auxiliary() const { return m_auxiliary; }

private:
    int32_t m_mode;
    int32_t m_option = 0;
    bool m_optionFlag1 = true;
    bool m_optionFlag2 = true;
    bool m_optionFlag3 = true;
    bool m_creationFlag;
    URLHandle m_url;
    std::map<std::string, SharedHandle<HostEntry>> m_hosts;  // by the whole host text
    SharedHandle<Auxiliary> m_auxiliary;
    HeaderHandle m_headers;
    BodyHandle m_body;
    kernel::UTF8String m_requestString;
};

// What a reader hands back: the final URL, the status and the response headers.
class HttpResponse {
public:
    static ResponseHandle create(const URLHandle& url, int32_t status);
    virtual URLHandle url() const { return m_url; }
    virtual ~HttpResponse() = default;
    virtual int32_t status() const { return m_status; }
    virtual HeaderViewHandle headers() const { return m_headers; }
    void setHeaders(const HeaderViewHandle& headers) {
        if (headers.get() != m_headers.get()) m_headers = headers;
    }

private:
    HttpResponse(const URLHandle& url, int32_t status) : m_url(url), m_status(status) {}
    URLHandle m_url;
    int32_t m_status;
    HeaderViewHandle m_headers;
};

}  // namespace mediasdk
