// The installer's readers of quenth.cfg: update-description address, log folder, kept log files.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

// quenth.cfg in the folder that contains the running bundle; empty when missing or unreadable.
boost::property_tree::ptree readInstallerIniFile();

class CInstallerConfig {
 public:
  static std::wstring getUpdateDescrUrl();
  static std::string getCustomLogLocation();
  // Leading decimal digits of "maxLogFiles" (a sign accepted); 10 otherwise.
  static int getMaxLogFiles();
};
