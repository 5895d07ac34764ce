// The platform layer of the application: quenth.cfg, folders, bundle resources, user defaults,
// log-folder pruning and a few process-wide values. Every configuration query reads the file again.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <istream>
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
};

long long GetProcessTime();
