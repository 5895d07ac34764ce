// The installer download: its trusted origins, the download itself and the link the new version
// relaunches with; the readers of quenth.cfg come from CInstallerConfig.
#pragma once

#include "app_base/InstallerConfig.h"

#include <string>
#include <vector>

class IDownloadProgress;

class CInstallerHelper : public CInstallerConfig {
 public:
  // Downloads the installer archive from a trusted origin into a private temporary folder, unpacks
  // it and starts the installer, which ends this application. False when the URL is refused or the
  // download, the unpacking or the start of the installer failed.
  static bool downloadPayload(std::wstring url, std::wstring destination, IDownloadProgress* progress);
  static bool downloadFile(const std::wstring& url, const std::wstring& destination, IDownloadProgress* progress);
  // https only, a trusted domain or a subdomain of one (CTrustedOrigins), no query parameter but
  // "noCache".
  static bool isValidDownloadUrl(const std::wstring& url);
  // The meeting the new version opens when the installer starts it, without "session" query
  // parameters; empty for none.
  static std::string relaunchLink();
  // The same from the page's URL, the link the application was started with (empty for none) and
  // the cache-busting value.
  static std::string relaunchLinkFor(std::string pageUrl, const std::string& startedLink, const std::string& noCache);
  // The URL with every query parameter named "session" removed; the rest stays as it is.
  static std::string withoutSessionParameters(const std::string& url);
};
