// Fetching a page: plain-HTTP GETs through libcurl, file: URLs and about: pages.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "include/internal/cef_types.h"

namespace cef_internal {

struct FetchResult {
  cef_errorcode_t error = ERR_NONE;
  int status = 0;
  std::string status_text;
  std::string mime_type;
  std::multimap<std::string, std::string> headers;  // names as sent
  std::string body;
  // Only canned test answers set this: the page is served as if its certificate were not trusted.
  bool certificate_error = false;
};

struct FetchLimits {
  int connect_timeout_ms = 5000;
  int idle_timeout_ms = 10000;   // longest wait for the next bytes
  int total_timeout_ms = 30000;
  std::size_t max_header_bytes = 64 * 1024;
  std::size_t max_body_bytes = 32 * 1024 * 1024;
};

// Blocking; returns an error code for what cannot be fetched (https and other schemes:
// ERR_UNKNOWN_URL_SCHEME). Setting *cancel ends a fetch within about 100 ms with ERR_ABORTED.
FetchResult FetchUrl(const std::string& url, const FetchLimits& limits = FetchLimits(),
                     const std::atomic<bool>* cancel = nullptr);

// The text the engine shows for an error code ("net::ERR_CONNECTION_REFUSED").
std::string ErrorText(cef_errorcode_t error);

}  // namespace cef_internal
