#include "mediasdk/sdk/HttpRequestOptions.h"

namespace mediasdk {

KSDKHeaderValues::KSDKHeaderValues(const kernel::Array<kernel::UTF8String>& values) : m_values(values.count()) {
    for (uint32_t i = 0; i < values.count(); ++i) (void)m_values.append(values[i]);
}

KSDKHeaderValues& KSDKHeaderValues::operator=(const KSDKHeaderValues& other) {
    if (this == &other) return *this;
    m_values.clear();
    for (uint32_t i = 0; i < other.count(); ++i) (void)m_values.append(other[i]);
    return *this;
}

HttpRequestOptions::HttpRequestOptions(const kernel::UTF8String& cookieHeader, bool useCookieHeaderForAllRequests,
                                       bool forceNativeNetworking, bool readSetCookieHeader, bool useRedirectedUrl,
                                       const KSDKHeaderTable* headers, bool keepAlive,
                                       bool useParentManifestQueryParameters)
    : cookieHeader(cookieHeader), useCookieHeaderForAllRequests(useCookieHeaderForAllRequests),
      forceNativeNetworking(forceNativeNetworking), readSetCookieHeader(readSetCookieHeader),
      useRedirectedUrl(useRedirectedUrl), keepAlive(keepAlive),
      useParentManifestQueryParameters(useParentManifestQueryParameters) {
    if (headers) copyHeaders(headers->headers());
}

HttpRequestOptions::HttpRequestOptions(const HttpRequestOptions& other)
    : cookieHeader(other.cookieHeader), useCookieHeaderForAllRequests(other.useCookieHeaderForAllRequests),
      forceNativeNetworking(other.forceNativeNetworking), readSetCookieHeader(other.readSetCookieHeader),
      useRedirectedUrl(other.useRedirectedUrl), keepAlive(other.keepAlive),
      useParentManifestQueryParameters(other.useParentManifestQueryParameters) {
    if (other.m_customHeaders) copyHeaders(*other.m_customHeaders);
}

HttpRequestOptions& HttpRequestOptions::operator=(const HttpRequestOptions& other) {
    if (this == &other) return *this;
    m_customHeaders.reset();
    cookieHeader = other.cookieHeader;
    useCookieHeaderForAllRequests = other.useCookieHeaderForAllRequests;
    forceNativeNetworking = other.forceNativeNetworking;
    readSetCookieHeader = other.readSetCookieHeader;
    useRedirectedUrl = other.useRedirectedUrl;
    keepAlive = other.keepAlive;
    useParentManifestQueryParameters = other.useParentManifestQueryParameters;
    if (other.m_customHeaders) copyHeaders(*other.m_customHeaders);
    return *this;
}

void HttpRequestOptions::copyHeaders(const KSDKHeaderMap& from) {
    from.forEach([&](const kernel::UTF8String& name, const KSDKHeaderValues& values) {
        if (!m_customHeaders) m_customHeaders = std::make_unique<KSDKHeaderMap>(8);
        m_customHeaders->put(name, values);
    });
}

RequestSettings engineRequestSettings(const HttpRequestOptions& options) {
    auto text = [](const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); };
    RequestSettings settings;
    settings.cookieHeader = text(options.cookieHeader);
    settings.useCookieHeaderForAllRequests = options.useCookieHeaderForAllRequests;
    settings.forceNativeNetworking = options.forceNativeNetworking;
    settings.readSetCookieHeader = options.readSetCookieHeader;
    settings.useRedirectedUrl = options.useRedirectedUrl;
    settings.keepAlive = options.keepAlive;
    settings.useParentManifestQueryParameters = options.useParentManifestQueryParameters;
    if (const KSDKHeaderMap* headers = options.customHeaders())
        headers->forEach([&](const kernel::UTF8String& name, const KSDKHeaderValues& values) {
            std::vector<std::string> copies;
            for (uint32_t i = 0; i < values.count(); ++i) copies.push_back(text(values[i]));
            settings.customHeaders.emplace_back(text(name), std::move(copies));
        });
    return settings;
}

}  // namespace mediasdk
