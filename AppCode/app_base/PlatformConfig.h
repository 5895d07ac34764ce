// The part of the platform layer that the logger needs: quenth.cfg, the well-known folders, the
// log folder and its pruning. Every configuration query reads the file again.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <istream>
#include <string>

class CPlatformConfig {
 public:
  // INI text as quenth.cfg holds it; throws on a syntax error.
  static boost::property_tree::ptree parseCfg(std::istream& in);
  // quenth.cfg beside the "Velnor Quenth.app" bundle that holds the executable; empty when missing,
  // unreadable, or when the executable is not inside such a bundle. A file that does not parse is
  // reported on standard error with its path and line, once while it stays as it is.
  static boost::property_tree::ptree readInstallerCfg();
  // Off in the engine's sub-processes, which read the same file: the browser process tells.
  static void setReportsCfgErrors(bool reports);
  // The value, or the key's default when the value is empty.
  static std::wstring getValuesFromCfg(const std::wstring& section, const std::wstring& key);
  // The default that getValuesFromCfg gives for a key; empty for keys without one.
  static std::wstring defaultCfgValue(const std::wstring& key);
  static bool showDebugTools();
  static bool singleLogFile();

  static std::string getTempFilePath();
  static std::wstring getDownloadPath();
  static std::string getLogFileBasePath();

  // Keeps the count-1 newest "velnorquenthapp*.log" files of the folder, so the new one fits.
  static void deleteExcessLogFile(const std::string& folder, int count);
};
