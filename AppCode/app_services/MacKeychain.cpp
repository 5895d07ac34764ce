// The keychain half of CPlatformUtils: cookie maps and refresh tokens as internet-password items.
#include "app_base/Logger.h"
#include "app_base/StringUtils.h"
#include "app_services/MacPlatformUtils.h"
#include "mac/NSURLCredentialStorage.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fmt/format.h>
#include <optional>

namespace {
constexpr const char* kCookieAccount = "com.velnor.cefquenth.app";
constexpr const char* kTokenAccount = "com.velnor.cefquenth.app.extra";
constexpr const char* kDigest = "NSURLAuthenticationMethodHTTPDigest";

// A space is built for each call and dropped when it returns; none is kept between calls.
std::optional<NSURLProtectionSpace> protectionSpace(const std::wstring& url) {
  const std::string text = CStringUtils::StringFromWide(url);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  NSURLProtectionSpace space;
  space.host = std::string(parsed->host());
  space.port = parsed->has_port() ? static_cast<int>(parsed->port_number()) : 0;
  space.protocol = std::string(parsed->scheme());
  space.authenticationMethod = kDigest;
  return space;
}

std::wstring storedPassword(const std::wstring& url, const char* account) {
  auto space = protectionSpace(url);
  if (!space) return {};
  auto credentials = NSURLCredentialStorage::sharedCredentialStorage().credentialsForProtectionSpace(*space);
  auto found = credentials.find(account);
  if (found == credentials.end() || found->second.password.empty()) return {};
  return CStringUtils::WideFromString(found->second.password);
}

void storePassword(const std::wstring& url, const char* account, const std::string& password) {
  auto space = protectionSpace(url);
  if (!space) return;
  NSURLCredentialStorage::sharedCredentialStorage().setCredential(NSURLCredential{account, password}, *space);
}
}  // namespace

std::wstring CPlatformUtils::cookieMapToString(const CookieMap& cookies) {
  std::wstring text;
  for (const auto& [name, value] : cookies) text += name + L"=" + value + L";";
  return text;
}

CPlatformUtils::CookieMap CPlatformUtils::parseStringToCookieMap(const std::wstring& text) {
  CookieMap cookies;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(L";=", at);
    if (end == std::wstring::npos || text[end] == L';') {
      at = end == std::wstring::npos ? text.size() : end + 1;  // no "=": not a cookie
      continue;
    }
    std::wstring name = text.substr(at, end - at);
    size_t valueAt = end + 1;
    // A quoted value keeps the ";" before its closing quote; a quote that is never closed is
    // an ordinary character.
    size_t scan = valueAt;
    while (scan < text.size() && std::iswspace(static_cast<wint_t>(text[scan])) != 0) ++scan;
    size_t close = scan < text.size() && text[scan] == L'"' ? text.find(L'"', scan + 1) : std::wstring::npos;
    if (close == std::wstring::npos) close = valueAt;
    end = std::min(text.find(L';', close), text.size());
    std::wstring value = text.substr(valueAt, end - valueAt);
    at = end + 1;
    CStringUtils::trim(name);
    CStringUtils::trim(value);
    if (value.empty()) continue;
    cookies[name] = value;
  }
  return cookies;
}

void CPlatformUtils::SaveCookie(const std::wstring& url, const CookieMap& cookies) {
  storePassword(url, kCookieAccount, CStringUtils::StringFromWide(cookieMapToString(cookies)));
}

CPlatformUtils::CookieMap CPlatformUtils::GetCookie(const std::wstring& url) {
  return parseStringToCookieMap(storedPassword(url, kCookieAccount));
}

void CPlatformUtils::SaveRefreshToken(const std::wstring& url, const std::wstring& token) {
  storePassword(url, kTokenAccount, CStringUtils::StringFromWide(token));
}

std::wstring CPlatformUtils::GetRefreshToken(const std::wstring& url) { return storedPassword(url, kTokenAccount); }

std::map<std::wstring, CPlatformUtils::CookieMap> CPlatformUtils::GetCookies() {
  std::map<std::wstring, CookieMap> result;
  for (const auto& item : NSURLCredentialStorage::sharedCredentialStorage().findItems(kCookieAccount, std::nullopt)) {
    std::string scheme = item.protocol == "http" ? "http" : "https";
    std::wstring host = CStringUtils::WideFromString(item.server);
    if (result.contains(host)) continue;
    // The result stays keyed by the host alone; the lookup needs the item's port, since an item
    // saved for a URL with a port lives in that port's protection space.
    std::string url = scheme + "://" + item.server;
    if (item.port != 0) url += ":" + std::to_string(item.port);
    result.emplace(host, GetCookie(CStringUtils::WideFromString(url)));
  }
  return result;
}

bool CPlatformUtils::haveSessionCookies() {
  return !NSURLCredentialStorage::sharedCredentialStorage().findItems(kCookieAccount, std::nullopt).empty();
}

bool CPlatformUtils::clearRefreshToken() {
  return NSURLCredentialStorage::sharedCredentialStorage().deleteItems(kTokenAccount, std::nullopt) != 0;
}

bool CPlatformUtils::clearCookies() {
  NSURLCredentialStorage::sharedCredentialStorage().deleteItems(kCookieAccount, std::nullopt);
  if (!clearRefreshToken()) CLogger::logString(kLogError, fmt::format("{} Unable to sign out properly", "clearCookies"));
  // The cookie store of the cache folder, and of the place the cache had before.
  for (const std::filesystem::path& store : {std::filesystem::path(CPlatformConfig::getCacheBasePath()) / "Cookies",
                                             std::filesystem::path(CPlatformConfig::getOldBasePath()) /
                                                 "VelnorQuenthAppCache" / "Cookies"}) {
    std::error_code ec;
    if (std::filesystem::exists(store, ec)) std::filesystem::remove_all(store, ec);
  }
  return true;
}

bool CPlatformUtils::clearRefreshTokenForDomain(const std::wstring& domain) {
  return NSURLCredentialStorage::sharedCredentialStorage().deleteItems(kTokenAccount,
                                                                       CStringUtils::StringFromWide(domain)) != 0;
}

bool CPlatformUtils::clearCookieForDomain(const std::wstring& domain) {
  NSURLCredentialStorage::sharedCredentialStorage().deleteItems(kCookieAccount, CStringUtils::StringFromWide(domain));
  clearRefreshTokenForDomain(domain);
  return true;
}
