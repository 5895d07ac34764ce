#include "app_update/InstallerHelper.h"

#include "app_base/Logger.h"
#include "app_base/MeetingUrls.h"
#include "app_base/StringUtils.h"
#include "app_base/TrustedOrigins.h"
#include "app_services/TaskExecutor.h"
#include "app_update/DownloadDelegate.h"
#include "app_update/UpdatePage.h"
#include "mac/NSUserDefaults.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>

bool CInstallerHelper::isValidDownloadUrl(const std::wstring& url) {
  const std::string text = CStringUtils::StringFromWide(url);
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed || parsed->scheme() != "https") return false;
  if (parsed->has_query()) {
    for (auto param : parsed->params()) {
      std::string key = param.key;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key != "nocache") return false;
    }
  }
  if (parsed->has_userinfo()) return false;
  return CTrustedOrigins::isTrustedHost(parsed->encoded_host().decode());
}

bool CInstallerHelper::downloadPayload(std::wstring url, std::wstring destination, IDownloadProgress* progress) {
  return downloadFile(url, destination, progress);
}

bool CInstallerHelper::downloadFile(const std::wstring& url, const std::wstring&, IDownloadProgress* progress) {
  const std::string text = CStringUtils::StringFromWide(url);
  if (!isValidDownloadUrl(url)) {
    CLogger::logString(kLogWarning,
                       fmt::format("CInstallerHelper::downloadFile blocked download from untrusted URL: {}",
                                   CStringUtils::MaskUrlSecrets(text)));
    return false;
  }
  CLogger::logString(kLogInfo, fmt::format("CInstallerHelper::downloadFile Downloading from URL: {}",
                                           CStringUtils::MaskUrlSecrets(text)));
  CDownloadDelegate delegate(progress);
  return delegate.startDownloadingURL(text);
}

namespace {
// The main frame's URL of the first browser, read on the UI thread.
std::string currentPageUrl() {
  auto read = [] {
    auto* client = IUpdatePage::current();
    if (client == nullptr) return std::string();
    auto browsers = client->getBrowserList();
    if (browsers.empty() || !browsers.front() || !browsers.front()->GetMainFrame()) return std::string();
    return browsers.front()->GetMainFrame()->GetURL().ToString();
  };
  if (CefCurrentlyOn(TID_UI)) return read();
  auto result = std::make_shared<std::promise<std::string>>();
  auto future = result->get_future();
  if (!CefPostTask(TID_UI, new CTaskExecutor([result, read] { result->set_value(read()); }))) return {};
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return {};
  return future.get();
}
}  // namespace

std::string CInstallerHelper::withoutSessionParameters(const std::string& url) {
  const size_t question = url.find('?');
  if (question == std::string::npos) return url;
  const size_t fragment = url.find('#', question);
  const size_t queryEnd = fragment == std::string::npos ? url.size() : fragment;
  std::vector<std::string_view> kept;
  bool removed = false;
  for (size_t start = question + 1; start <= queryEnd;) {
    size_t end = std::min(url.find('&', start), queryEnd);
    const std::string_view piece(url.data() + start, end - start);
    if (piece.substr(0, piece.find('=')) == "session") removed = true;
    else kept.push_back(piece);
    start = end + 1;
  }
  if (!removed) return url;
  std::string out = url.substr(0, question);
  for (size_t i = 0; i < kept.size(); ++i) {
    out += i == 0 ? '?' : '&';
    out += kept[i];
  }
  return out + url.substr(queryEnd);
}

std::string CInstallerHelper::relaunchLink() {
  auto started = NSUserDefaults::standardUserDefaults().stringForKey("quenthprotolink");
  return relaunchLinkFor(currentPageUrl(), started.value_or(std::string()), CMeetingUrls::makeNoCacheValue());
}

std::string CInstallerHelper::relaunchLinkFor(std::string url, const std::string& started, const std::string& noCache) {
  std::string link = url;
  if (!started.empty()) {
    // An embedded page without a query is the page to go back to.
    const std::string htmlKey = "htmlUrl=";
    if (!url.empty() && url.back() == '&') url.pop_back();
    if (size_t html = url.find(htmlKey); html != std::string::npos && url.find('?', html) == std::string::npos) {
      url = url.substr(html + htmlKey.size());
    }
    // Without a page there is nothing to bust; the meeting link the application started with is used.
    link = url.empty() ? started : CMeetingUrls::cacheBustedUrl(url, noCache);
  }
  // No session goes onto the installer's command line, where every user of the machine could read
  // it: neither the saved session cookie nor a "session" parameter of the page. The relaunched
  // application puts the session back from the keychain itself.
  return withoutSessionParameters(link);
}
