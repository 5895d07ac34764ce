// The browser client's smaller services: the page's data fetch, downloads, the context menu, the
// Escape key in full screen and the page's console messages.
#include "app/QuenthBrowserClient.h"
#include "app_base/Logger.h"
#include "app_base/PageLogLimiter.h"
#include "app_base/StringUtils.h"
#include "app_services/URLRequestClient.h"

#include "include/cef_context_menu_handler.h"
#include "include/cef_download_handler.h"

#include <algorithm>
#include <boost/url/parse.hpp>

#include <cctype>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <optional>

namespace {
constexpr int kRemovedMenuEntries[] = {33000, 33001, 33002, 35002, 50174, 50180, 50181, 51034, 50162, 50158,
                                       132,   131,   100,   101,   102,   103,   130,   206};
constexpr int kSeparator = -1;

TLogLevel consoleLevel(cef_log_severity_t severity) {
  switch (severity) {
    case LOGSEVERITY_VERBOSE: return kLogDebug;
    case LOGSEVERITY_INFO: return kLogInfo;
    case LOGSEVERITY_WARNING: return kLogWarning;
    case LOGSEVERITY_ERROR: return kLogError;
    case LOGSEVERITY_FATAL: return kLogFatal;
    default: return kLogInfo;
  }
}

struct Origin {
  std::string scheme;
  std::string host;
  uint16_t port = 0;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const std::wstring& url) {
  const std::string text = CStringUtils::StringFromWide(url);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) return std::nullopt;
  Origin origin;
  origin.scheme = parsed->scheme();
  for (char& c : origin.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  origin.host = parsed->encoded_host().decode();
  for (char& c : origin.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  origin.port = parsed->has_port() ? parsed->port_number() : (origin.scheme == "https" ? 443 : 80);
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  if (parsed->has_userinfo()) return std::nullopt;
  return origin;
}

// A script string literal of the text: quotes, backslashes, line ends and "<" are escaped, so the
// text can neither end the string nor the script block.
std::wstring scriptString(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'<': out += L"\\x3C"; break;
      case 0x2028: out += L"\\u2028"; break;
      case 0x2029: out += L"\\u2029"; break;
      default:
        if (c < 0x20) out += fmt::format(L"\\x{:02X}", static_cast<unsigned>(c));
        else out += c;
    }
  }
  return out + L"\"";
}
}  // namespace

bool CQuenthBrowserClient::isSameOrigin(const std::wstring& url, const std::wstring& hostUrl) {
  auto a = originOf(url);
  auto b = originOf(hostUrl);
  return a && b && *a == *b;
}

std::wstring CQuenthBrowserClient::dataForUrlScript(const std::wstring& identifier, const std::wstring& data) {
  return L"handleDataForUrl(" + scriptString(identifier) + L"," + scriptString(data) + L") ";
}

void CQuenthBrowserClient::DoDownload(std::wstring identifier, std::wstring url) {
  if (browserList.empty()) return;
  CefRefPtr<CQuenthBrowserClient> self(this);
  auto deliver = [self, identifier](std::wstring data) {
    auto browsers = self->getBrowserList();
    if (browsers.empty() || !browsers.front()) return;
    if (auto frame = browsers.front()->GetMainFrame()) {
      frame->ExecuteJavaScript(CefString(dataForUrlScript(identifier, data)), frame->GetURL(), 0);
    }
  };
  // The fetch carries the page's cookies: only the meeting server's own addresses are fetched.
  if (!isSameOrigin(url, GetHostUrl())) {
    CLogger::logString(kLogWarning, fmt::format("getDataForUrlMsg refused a URL outside the meeting server: {}",
                                                CStringUtils::MaskUrlSecrets(CStringUtils::StringFromWide(url))));
    deliver(std::wstring());
    return;
  }
  CURLRequestClient::makeRequest(url, true, browserList.front(), deliver);
}

bool CQuenthBrowserClient::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString&,
                                            CefRefPtr<CefBeforeDownloadCallback> callback) {
  if (callback) callback->Continue(CefString(), true);
  return true;
}

void CQuenthBrowserClient::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                                               CefRefPtr<CefMenuModel> model) {
  if (!model) return;
  auto indexOf = [&model](int id) -> int {
    for (size_t i = 0; i < model->GetCount(); ++i) {
      if (model->GetCommandIdAt(i) == id) return static_cast<int>(i);
    }
    return -1;
  };
  for (int id : kRemovedMenuEntries) {
    if (int index = indexOf(id); index != -1) model->RemoveAt(static_cast<size_t>(index));
  }
  for (size_t i = 0; i + 1 < model->GetCount();) {
    if (model->GetCommandIdAt(i) == kSeparator && model->GetCommandIdAt(i + 1) == kSeparator) {
      model->RemoveAt(i + 1);
    } else {
      ++i;
    }
  }
  if (model->GetCount() > 0 && model->GetCommandIdAt(0) == kSeparator) model->RemoveAt(0);
  if (model->GetCount() > 0 && model->GetCommandIdAt(model->GetCount() - 1) == kSeparator) {
    model->RemoveAt(model->GetCount() - 1);
  }
}

bool CQuenthBrowserClient::OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle, bool*) {
  if (event.character == 27 && isFullScreen()) executeJs(L"document.exitFullscreen();");
  return false;
}

bool CQuenthBrowserClient::OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
                                            const CefString& source, int line) {
  std::string file = source.ToString();
  // The query and fragment may carry a session or a ticket, which never go into the log.
  file.resize(std::min(file.find_first_of("?#"), file.size()));
  if (size_t slash = file.rfind('/'); slash != std::string::npos) file.erase(0, slash + 1);
  CPageLogLimiter::shared().log(browser ? browser->GetIdentifier() : 0, consoleLevel(level),
                                fmt::format("JS : ({}:{}) : {}", CStringUtils::OneLogLine(file), line, CStringUtils::OneLogLine(message.ToString())));
  return false;
}
