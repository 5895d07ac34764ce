// The platform layer of the application: quenth.cfg, folders and the log folder (from
// CPlatformConfig), bundle resources, user defaults, the credential store, the start of the legacy
// application and a few process-wide values.
#pragma once

#include "app_base/PlatformConfig.h"

#include <map>
#include <string>
#include <vector>

class CPlatformUtils : public CPlatformConfig {
 public:
  // Scheme "://" host, without port or path; empty when the text is no URL with scheme and host.
  static std::wstring GetBaseUrl(const std::wstring& url);
  static std::string getResourceAsString(const std::string& name, const std::string& type = {});
  static std::wstring getOverriddenStartupUrl();
  static bool saveMeetingData(const std::wstring& text);
  static std::wstring getEncodedHistoryData(bool encode);

  static void saveMicVolume(int volume);
  static int getSavedMicVolume();
  static bool hasOldApp() { return true; }
  static bool extractOldApplication() { return true; }
  // Starts the legacy application beside this bundle with the movie URL of arguments[0].
  static bool launchOldApplication(const std::vector<std::wstring>& arguments);
  static bool saveProperty(const std::wstring& name, const std::wstring& value);
  static std::wstring loadProperty(const std::wstring& name);
  static int dumpAudioHistogram() { return 0; }

  // Session cookies and refresh tokens of meeting servers in the user's credential store, one
  // item per server (scheme, host and port of the URL) and kind.
  using CookieMap = std::map<std::wstring, std::wstring>;
  static void SaveCookie(const std::wstring& url, const CookieMap& cookies);
  static CookieMap GetCookie(const std::wstring& url);
  static void SaveRefreshToken(const std::wstring& url, const std::wstring& token);
  static std::wstring GetRefreshToken(const std::wstring& url);
  // By server host name; the first item of a host wins.
  static std::map<std::wstring, CookieMap> GetCookies();
  static bool haveSessionCookies();
  static bool clearCookies();
  static bool clearRefreshToken();
  static bool clearCookieForDomain(const std::wstring& domain);
  static bool clearRefreshTokenForDomain(const std::wstring& domain);
  // "name=value;" for each entry, no escaping.
  static std::wstring cookieMapToString(const CookieMap& cookies);
  // Pieces split at ";" outside a quoted value, each at its first "=": the value keeps any further
  // "=" (base64 padding) and a value in double quotes keeps its ";". Pieces without an "=" or a
  // value are skipped; blanks round names and values are trimmed.
  static CookieMap parseStringToCookieMap(const std::wstring& text);
};
