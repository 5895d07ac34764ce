#pragma once

#include <memory>

#include "mediasdk/kernel/StringArray.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/net/RequestSettings.h"
#include "mediasdk/sdk/KSDKHashTable.h"

namespace mediasdk {

// The values of one custom header, in order; copies copy every string.
class KSDKHeaderValues {
public:
    KSDKHeaderValues() : m_values(kernel::kArrayInitialCapacity) {}
    explicit KSDKHeaderValues(const kernel::Array<kernel::UTF8String>& values);
    KSDKHeaderValues(const KSDKHeaderValues& other) : KSDKHeaderValues(other.m_values) {}
    KSDKHeaderValues& operator=(const KSDKHeaderValues& other);

    uint32_t count() const { return m_values.count(); }
    const kernel::UTF8String& operator[](uint32_t i) const { return m_values[i]; }
    const kernel::StringArray& values() const { return m_values; }

private:
    kernel::StringArray m_values;
};

// Header name (compared byte-wise) to its values.
using KSDKHeaderMap = SdkHashTable<kernel::UTF8String, KSDKHeaderValues>;

// The custom-header table of a network configuration: a counted container (interface 7, its
// counted base on 2) of 8 buckets at the start.
class KSDKHeaderTable final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdHashTable, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdHashTable; }

    KSDKHeaderMap& headers() { return m_headers; }
    const KSDKHeaderMap& headers() const { return m_headers; }

private:
    KSDKHeaderMap m_headers;
};

// The request options a player hands its streaming source, copied by value: the two tracing
// header names, the cookie header text, six flags and the record's own copy of the custom
// headers (none until the first header is copied).
class HttpRequestOptions {
public:
    static constexpr const char* kMoneyTraceHeader = "X-MoneyTrace";
    static constexpr const char* kIdHeader = "X-ID";

    HttpRequestOptions(const kernel::UTF8String& cookieHeader, bool useCookieHeaderForAllRequests,
                       bool forceNativeNetworking, bool readSetCookieHeader, bool useRedirectedUrl,
                       const KSDKHeaderTable* headers, bool keepAlive, bool useParentManifestQueryParameters);
    HttpRequestOptions(const HttpRequestOptions& other);
    HttpRequestOptions& operator=(const HttpRequestOptions& other);

    const char* moneyTraceHeaderName = kMoneyTraceHeader;
    const char* idHeaderName = kIdHeader;
    kernel::UTF8String cookieHeader;
    bool useCookieHeaderForAllRequests = false;
    bool forceNativeNetworking = false;
    bool readSetCookieHeader = true;
    bool useRedirectedUrl = true;
    bool keepAlive = true;
    bool useParentManifestQueryParameters = true;

    // Null until a header was copied.
    const KSDKHeaderMap* customHeaders() const { return m_customHeaders.get(); }

private:
    void copyHeaders(const KSDKHeaderMap& from);

    std::unique_ptr<KSDKHeaderMap> m_customHeaders;
};

// The options as the streaming source takes them: the same text, flags and headers.
RequestSettings engineRequestSettings(const HttpRequestOptions& options);

}  // namespace mediasdk
