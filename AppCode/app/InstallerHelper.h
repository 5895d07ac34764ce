// The installer's readers of quenth.cfg: update-description address, log folder, kept log files.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

class IDownloadProgress;

// quenth.cfg in the folder that contains the running bundle; empty when missing or unreadable.
boost::property_tree::ptree readInstallerIniFile();

class CInstallerHelper {
 public:
  static std::wstring getUpdateDescrUrl();
  static std::string getCustomLogLocation();
  // Leading decimal digits of "maxLogFiles" (a sign accepted); 10 otherwise.
  static int getMaxLogFiles();

  // Downloads the installer archive from a trusted origin into a private temporary folder, unpacks
  // it and starts the installer, which ends this application. False when the URL is refused or the
  // download, the unpacking or the start of the installer failed.
  static bool downloadPayload(std::wstring url, std::wstring destination, IDownloadProgress* progress);
  static bool downloadFile(const std::wstring& url, const std::wstring& destination, IDownloadProgress* progress);
  // https only, a trusted domain or a subdomain of one, no query parameter but "noCache".
  static bool isValidDownloadUrl(const std::wstring& url);
  static std::vector<std::string> trustedDomains();
  static void setTrustedDomainsForTesting(std::vector<std::string> domains);
  // The meeting the new version opens when the installer starts it, without "session" query
  // parameters; empty for none.
  static std::string relaunchLink();
  // The URL with every query parameter named "session" removed; the rest stays as it is.
  static std::string withoutSessionParameters(const std::string& url);
};
