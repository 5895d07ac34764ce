// The platform layer of the application: quenth.cfg, folders, bundle resources, user defaults,
// log-folder pruning and a few process-wide values. Every configuration query reads the file again.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <istream>
#include <map>
#include <string>
#include <vector>

class CPlatformUtils {
 public:
  // INI text as quenth.cfg holds it; throws on a syntax error.
  static boost::property_tree::ptree parseCfg(std::istream& in);
  // quenth.cfg beside the "Velnor Quenth.app" bundle that holds the executable; empty when missing,
  // unreadable, or when the executable is not inside such a bundle.
  static boost::property_tree::ptree readInstallerCfg();
  // The value, or the key's default when the value is empty.
  static std::wstring getValuesFromCfg(const std::wstring& section, const std::wstring& key);
  // The default that getValuesFromCfg gives for a key; empty for keys without one.
  static std::wstring defaultCfgValue(const std::wstring& key);
  static bool showDebugTools();
  static bool singleLogFile();

  static std::string getTempFilePath();
  static std::wstring getDownloadPath();
  static std::string getLogFileBasePath();
  // Scheme "://" host, without port or path; empty when the text is no URL with scheme and host.
  static std::wstring GetBaseUrl(const std::wstring& url);
  static std::string getResourceAsString(const std::string& name, const std::string& type = {});
  static std::wstring getOverriddenStartupUrl();
  static bool saveMeetingData(const std::wstring& text);
  static std::wstring getEncodedHistoryData(bool encode);

  // Keeps the count-1 newest "velnorquenthapp*.log" files of the folder, so the new one fits.
  static void deleteExcessLogFile(const std::string& folder, int count);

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
  // Pieces that do not split into exactly a name and a non-empty value are skipped.
  static CookieMap parseStringToCookieMap(const std::wstring& text);
};

long long GetProcessTime();
