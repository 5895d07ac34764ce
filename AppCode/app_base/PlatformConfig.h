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
  // The log's folder: the `location` of quenth.cfg, else $XDG_STATE_HOME/quenth (default
  // ~/.local/state/quenth), else the home folder. Logs of the old place (the home folder) move
  // there the first time.
  static std::string getLogFileBasePath();
  // The client's cache: $XDG_CACHE_HOME/quenth (default ~/.cache/quenth).
  static std::string getCacheBasePath();
  // Where the cache was before it followed the XDG folders: the log's `location`, else the home
  // folder.
  static std::string getOldBasePath();

  // Keeps the count-1 newest "velnorquenthapp*.log" files of the folder, so the new one fits.
  static void deleteExcessLogFile(const std::string& folder, int count);
};
