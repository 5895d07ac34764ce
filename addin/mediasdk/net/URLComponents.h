#pragma once

// The media engine's parser of the addresses it fetches (http:, https:, file: and the streaming
// schemes): escaping, relative references and canonical text, which the connection URLs of the
// RTMP library (zmp::Url) and the engine layer's page URLs do not need.

#include <cstdint>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/net/SharedHandle.h"

namespace mediasdk {

// Scheme ids of parsed URLs.
enum URLScheme : uint32_t {
    kSchemeNone = 0,
    kSchemeUDP = 2,
    kSchemeTCP = 3,
    kSchemeHTTP = 4,
    kSchemeFile = 5,
    kSchemeApp = 6,
    kSchemeAppStorage = 7,
    kSchemeAd = 8,
    kSchemeJavascript = 9,
    kSchemeJar = 10,
    kSchemeRTMP = 11,
    kSchemeRTMPT = 12,
    kSchemeRTMPS = 13,
    kSchemeRTMPE = 14,
    kSchemeRTMPTE = 15,
    kSchemeRTMFP = 16,
    kSchemeMailto = 17,
};

class URLComponents;
using URLHandle = SharedHandle<URLComponents>;

// A parsed absolute URL: the text as given, its canonical text, scheme, port and the end of each
// component inside the canonical text. Not changed after create, so any thread may read it.
class URLComponents {
public:
    // Never fails: an unparsable text gives a record that is not valid.
    static URLHandle create(const kernel::UTF8String& text);
    static URLHandle cloneHandle(const URLHandle& handle);
    static URLComponents* copy(const URLComponents& record);
    // Decodes runs of %XX escapes, each into the code point of its byte value.
    static kernel::UTF8String decodeEscapes(const kernel::UTF8String& text);

    void assign(const URLComponents& other);
    // The host with its escapes decoded; empty when the URL has none.
    kernel::UTF8String host() const;
    uint16_t port() const { return m_port > 65535 ? 65535 : uint16_t(m_port); }
    uint32_t rawPort() const { return m_port; }
    kernel::UTF8String text() const { return m_text; }
    kernel::UTF8String givenText() const { return m_givenText; }
    bool valid() const { return m_valid; }
    uint32_t scheme() const { return m_scheme; }
    bool secure() const { return m_secure; }
    int64_t endOfScheme() const { return m_endOfScheme; }
    int64_t startOfUser() const { return m_startOfUser; }
    int64_t endOfUser() const { return m_endOfUser; }
    int64_t endOfPassword() const { return m_endOfPassword; }
    int64_t endOfHost() const { return m_endOfHost; }
    int64_t endOfPort() const { return m_endOfPort; }
    int64_t endOfPath() const { return m_endOfPath; }
    int64_t endOfQuery() const { return m_endOfQuery; }
    int64_t endOfFragment() const { return m_endOfFragment; }

private:
    friend class URLParser;

    bool m_valid = false;
    kernel::UTF8String m_givenText;
    kernel::UTF8String m_text;
    uint32_t m_scheme = 0;
    bool m_secure = false;
    uint32_t m_port = 0;
    int64_t m_endOfScheme = 0;
    int64_t m_startOfUser = 0;
    int64_t m_endOfUser = 0;
    int64_t m_endOfPassword = 0;
    int64_t m_endOfHost = 0;
    int64_t m_endOfPort = 0;
    int64_t m_endOfPath = 0;
    int64_t m_endOfQuery = 0;
    int64_t m_endOfFragment = 0;
};

}  // namespace mediasdk
