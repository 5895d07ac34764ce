#include "app_base/TrustedOrigins.h"

#include <mutex>
#include <optional>
#include <string_view>

#ifndef QUENTH_TRUSTED_DOWNLOAD_DOMAINS
#define QUENTH_TRUSTED_DOWNLOAD_DOMAINS "velnor.example;quenth.example"
#endif

namespace {
std::mutex g_domainsMutex;
std::optional<std::vector<std::string>> g_testDomains;

constexpr std::string_view kHttpsScheme = "https://";
}  // namespace

std::vector<std::string> CTrustedOrigins::domains() {
  {
    std::lock_guard lock(g_domainsMutex);
    if (g_testDomains) return *g_testDomains;
  }
  std::vector<std::string> domains;
  std::string list = QUENTH_TRUSTED_DOWNLOAD_DOMAINS;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    std::string domain = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!domain.empty()) domains.push_back(domain);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return domains;
}

void CTrustedOrigins::setDomainsForTesting(std::vector<std::string> domains) {
  std::lock_guard lock(g_domainsMutex);
  if (domains.empty()) g_testDomains.reset();
  else g_testDomains = std::move(domains);
}

bool CTrustedOrigins::isTrustedHost(const std::string& host) {
  for (const auto& domain : domains()) {
    if (host == domain) return true;
    const std::string suffix = "." + domain;
    if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
      const std::string prefix = host.substr(0, host.size() - suffix.size());
      if (prefix.find_first_of("/?\\") == std::string::npos) return true;
    }
  }
  return false;
}

bool CTrustedOrigins::isExtensionOrigin(const std::string& origin, unsigned short pageServerPort) {
  if (pageServerPort != 0 && origin == "http://127.0.0.1:" + std::to_string(pageServerPort)) return true;
  if (origin.compare(0, kHttpsScheme.size(), kHttpsScheme) != 0) return false;
  std::string host = origin.substr(kHttpsScheme.size());
  if (host.empty() || host.front() == '[') return false;
  if (size_t colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  return !host.empty() && isTrustedHost(host);
}
