#include "products/player/QuenthAddIn/MovieFetch.h"

#include <cctype>

#include "core/player/HttpFetch.h"

namespace {

// How long one step waits for the network before it looks again.
constexpr int32_t kStepWaitMs = 100;

bool StartsWithCaseless(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool IsWebDocument(const std::string& document) {
    return StartsWithCaseless(document, "http://") || StartsWithCaseless(document, "https://");
}

std::string ShownUrl(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

bool FetchMovie(const std::string& url, int32_t stallSeconds, uint64_t maxBytes, std::vector<uint8_t>* bytes,
                std::string* error) {
    const std::string shown = ShownUrl(url);
    HttpFetch fetch(url, stallSeconds, static_cast<int64_t>(maxBytes - 1));
    if (!fetch.Start()) {
        *error = "cannot open " + shown + ": not an address that can be fetched";
        return false;
    }
    bytes->clear();
    while (!fetch.done()) {
        fetch.Step(kStepWaitMs);
        const std::vector<uint8_t> part = fetch.TakeData();
        bytes->insert(bytes->end(), part.begin(), part.end());
    }
    const std::vector<uint8_t> rest = fetch.TakeData();
    bytes->insert(bytes->end(), rest.begin(), rest.end());
    switch (fetch.failure()) {
    case HttpFetch::Failure::kNone: return true;
    case HttpFetch::Failure::kConnect: *error = "cannot open " + shown + ": the server cannot be reached"; break;
    case HttpFetch::Failure::kStatus:
        *error = "cannot open " + shown + ": the server answered status " + std::to_string(fetch.status());
        break;
    case HttpFetch::Failure::kTooLarge: *error = shown + " is too large to be a movie"; break;
    case HttpFetch::Failure::kTimedOut: *error = "cannot open " + shown + ": the server stopped answering"; break;
    case HttpFetch::Failure::kBroken: *error = "cannot open " + shown + ": the transfer broke off"; break;
    }
    bytes->clear();
    return false;
}
