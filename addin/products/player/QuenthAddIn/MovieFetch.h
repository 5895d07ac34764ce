#pragma once
// A movie named by an http: or https: URL, fetched whole through the player's HttpFetch before it
// is pushed into the player like a file's bytes.
#include <cstdint>
#include <string>
#include <vector>

// Whether the document is an http: or https: URL (the scheme in any case).
bool IsWebDocument(const std::string& document);

// The URL as it may be shown: without its query and fragment, which can carry a session token.
std::string ShownUrl(const std::string& url);

// Fetches the movie, following redirects. False with the reason in `error` when the server cannot
// be reached, answers with a status other than 2xx, stops sending for `stallSeconds`, breaks off
// before its declared length, or sends `maxBytes` or more.
bool FetchMovie(const std::string& url, int32_t stallSeconds, uint64_t maxBytes, std::vector<uint8_t>* bytes,
                std::string* error);
