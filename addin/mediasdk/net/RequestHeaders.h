#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediasdk/net/SourceParams.h"

namespace mediasdk {

// The request-header descriptor a streaming source hands every loader and parser: the two
// tracing header names, the networking parameters its requests share (null while the player gave
// none: requests then carry no cookie, trace or keep-alive header) and how manifests resolve the
// URLs they name.
struct RequestHeaders {
    std::string traceHeaderName = "X-MoneyTrace";
    std::string idHeaderName = "X-ID";
    NetworkingParams* networking = nullptr;
    // The URL after a manifest's redirects is the base of the URLs it names.
    bool useRedirectedUrl = false;
    // A playlist's query is carried over to the URLs resolved against it.
    bool useParentManifestQueryParameters = true;
    // The names of the manifest server's settings the player gave (empty: no manifest server),
    // and the buffer length its playlist requests announce to it.
    std::vector<std::string> manifestServerSettings;
    int32_t bufferLengthMs = 0;
};

}  // namespace mediasdk
