#pragma once

#include <cstdint>

#include "mediasdk/kernel/ASCIIString.h"
#include "mediasdk/kernel/HashTable.h"
#include "mediasdk/net/SharedHandle.h"

namespace mediasdk {

// Ids of the well-known header names (index into kHttpHeaderNames); kHeaderNone names none.
enum HttpHeaderId : int32_t {
    kHeaderCacheControl = 0,
    kHeaderConnection,
    kHeaderDate,
    kHeaderPragma,
    kHeaderTrailer,
    kHeaderTransferEncoding,
    kHeaderUpgrade,
    kHeaderVia,
    kHeaderWarning,
    kHeaderAccept,
    kHeaderAcceptCharset,
    kHeaderAcceptEncoding,
    kHeaderAcceptLanguage,
    kHeaderAuthorization,
    kHeaderExpect,
    kHeaderFrom,
    kHeaderHost,
    kHeaderIfMatch,
    kHeaderIfModifiedSince,
    kHeaderIfNoneMatch,
    kHeaderIfRange,
    kHeaderIfUnmodifiedSince,
    kHeaderMaxForwards,
    kHeaderProxyAuthorization,
    kHeaderRange,
    kHeaderReferer,
    kHeaderTE,
    kHeaderUserAgent,
    kHeaderCookie,
    kHeaderAcceptRanges,
    kHeaderAge,
    kHeaderETag,
    kHeaderLocation,
    kHeaderProxyAuthenticate,
    kHeaderRetryAfter,
    kHeaderServer,
    kHeaderVary,
    kHeaderWWWAuthenticate,
    kHeaderSetCookie,
    kHeaderAllow,
    kHeaderContentEncoding,
    kHeaderContentLanguage,
    kHeaderContentLength,
    kHeaderContentLocation,
    kHeaderContentMD5,
    kHeaderContentRange,
    kHeaderContentType,
    kHeaderExpires,
    kHeaderLastModified,
    kHeaderNone,
    kHeaderNameCount
};

struct HttpHeaderName {
    const char* name;
    const char* nameColon;
    uint32_t key;
};
extern const HttpHeaderName kHttpHeaderNames[kHeaderNameCount];

class HeaderCollection;
using HeaderHandle = SharedHandle<HeaderCollection>;

// The read-only face of a collection, as responses hand it out.
class HeaderView {
public:
    virtual kernel::ASCIIString getById(int32_t id) const = 0;
    virtual kernel::ASCIIString get(const kernel::ASCIIString& name) const = 0;
    virtual kernel::ASCIIString serialize() const = 0;
    virtual ~HeaderView() = default;
};

// The header lines of one request or response, each kept whole ("Name: value"). A header given
// again joins its line; cookie lines lose their domain, path, expiry and HttpOnly attributes.
// Names match without regard to case, by their whole text. No lock: one thread fills it before
// it is handed on.
class HeaderCollection : public HeaderView {
public:
    enum Kind : int32_t { kRequest = 0, kResponse = 1 };

    static HeaderHandle create(int32_t kind);

    virtual HeaderHandle clone() const;
    virtual void setById(int32_t id, const kernel::ASCIIString& value);
    virtual void set(const kernel::ASCIIString& name, const kernel::ASCIIString& value);
    kernel::ASCIIString serialize() const override;
    ~HeaderCollection() override = default;
    kernel::ASCIIString getById(int32_t id) const override;
    kernel::ASCIIString get(const kernel::ASCIIString& name) const override;

    // Adds every header line of a raw response header block after its status line; bounded by
    // length and by the first zero byte.
    void parseBlock(const char* text, uint64_t length);
    void parseBlock(const char* text);

    int32_t kind() const { return m_kind; }
    uint32_t count() const { return m_lines.count(); }

private:
    explicit HeaderCollection(int32_t kind) : m_kind(kind) {}
    void addLine(const kernel::ASCIIString& nameColon, const kernel::ASCIIString& value);

    struct KeyTraits {
        static uint32_t hash(const kernel::ASCIIString& key) { return key.hash(); }
        static bool equal(const kernel::ASCIIString& a, const kernel::ASCIIString& b) {
            return kernel::ASCIIString::compare(a, b) == 0;
        }
    };
    int32_t m_kind;
    // Lower-cased name with its colon to the whole line.
    mutable kernel::HashTable<kernel::ASCIIString, kernel::ASCIIString, KeyTraits> m_lines;
};

}  // namespace mediasdk
