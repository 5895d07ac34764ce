#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mediasdk {

// The request-header descriptor handed to every loader and parser: the two tracing header names
// and the headers the player added.
struct RequestHeaders {
    std::string traceHeaderName = "X-MoneyTrace";
    std::string idHeaderName = "X-ID";
    std::vector<std::pair<std::string, std::string>> custom;
};

}  // namespace mediasdk
