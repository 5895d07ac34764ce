// The browser client's session handling: saved session cookies back into new browsers, refresh
// tokens from the meeting server's responses, and their validation.
#include "app/QuenthApp.h"
#include "app/QuenthBrowserClient.h"
#include "app_base/Logger.h"
#include "app_base/StringUtils.h"
#include "app_services/CefHelper.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/QuenthHelper.h"
#include "app_services/URLRequestClient.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <fmt/format.h>
#include <sstream>

namespace {
constexpr const wchar_t* kSessionCookie = CCookieVisitor::kSessionCookieName;

CefRefPtr<CefCookieManager> cookieManager() {
  if (!CQuenthApp::CookieManager) CQuenthApp::CookieManager = CefHelper::GetCookieManager();
  return CQuenthApp::CookieManager;
}

// The status code of "results.result.status"; empty when the text is no such document.
std::string validationStatus(const std::string& xml) {
  try {
    std::istringstream in(xml);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree);
    return tree.get<std::string>("results.result.status.<xmlattr>.code", "");
  } catch (const std::exception&) {
    return {};
  }
}
}  // namespace

void CQuenthBrowserClient::restoreSessionCookies() {
  for (const auto& [host, values] : CPlatformUtils::GetCookies()) {
    auto domain = values.find(L"domain");
    auto value = values.find(kSessionCookie);
    if (domain == values.end() || value == values.end()) continue;
    CLogger::logString(kLogDebug, fmt::format("Found Saved Cookie: ****{}, Domain: {}",
                                              CStringUtils::SecretTail(CStringUtils::StringFromWide(value->second), 4),
                                              CStringUtils::StringFromWide(domain->second)));
    CefCookie cookie;
    cookie.name = std::wstring(kSessionCookie);
    cookie.value = value->second;
    if (!domain->second.empty() && domain->second.front() == L'.') cookie.domain = domain->second;
    const std::wstring url = L"https://" + host;
    auto manager = cookieManager();
    if (!manager || !manager->SetCookie(url, cookie, nullptr)) {
      CLogger::logString(kLogError, "Unable to set session cookies.");
    }
  }
}

void CQuenthBrowserClient::ValidateRefreshToken() {
  const std::wstring hostUrl = GetHostUrl();
  const std::wstring token = CPlatformUtils::GetRefreshToken(hostUrl);
  auto cookies = CPlatformUtils::GetCookie(hostUrl);
  auto session = cookies.find(kSessionCookie);
  if (token.empty() || session == cookies.end()) {
    executeJs(L"hideLoginPage(false)");
    return;
  }
  const std::wstring decoded = CefHelper::Base64Decode(token);
  const size_t question = decoded.find(L'?');
  const size_t equals = decoded.find(L'=');
  const std::wstring path = decoded.substr(0, question);
  const std::wstring name =
      question == std::wstring::npos ? std::wstring()
                                     : decoded.substr(question + 1, equals == std::wstring::npos || equals < question
                                                                        ? std::wstring::npos
                                                                        : equals - question - 1);
  const std::wstring value = equals == std::wstring::npos ? std::wstring() : decoded.substr(equals + 1);

  const std::wstring requestUrl = hostUrl + L"/api/xml/extra" + path;
  std::wstring headerName = CefHelper::Base64Encode(path);
  std::erase_if(headerName, [](wchar_t c) { return c == L'+' || c == L'/' || c == L'='; });
  std::multimap<CefString, CefString> headers{{"User-Agent", "QuenthApp"},
                                              {"Content-Type", "application/xml"},
                                              {headerName, session->second}};
  // The name and value come from the stored token: escaped, they stay an attribute and a text.
  const std::string body = "<actions mode='multiple'><action name='validate-refresh-token'><param name='" +
                           CStringUtils::XmlEscape(CStringUtils::StringFromWide(name)) + "'>" +
                           CStringUtils::XmlEscape(CStringUtils::StringFromWide(value)) + "</param></action></actions>";
  CefRefPtr<CefPostData> post = CefPostData::Create();
  CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
  element->SetToBytes(body.size(), body.data());
  post->AddElement(element);
  CLogger::logString(kLogDebug, fmt::format("Validate extra Request URL: {}", CStringUtils::StringFromWide(hostUrl)));
  CefRefPtr<CQuenthBrowserClient> self(this);
  auto started = CURLRequestClient::makeRequest(
      requestUrl, post, headers, [self, requestUrl](std::wstring text, CefRefPtr<CefResponse> response) {
        const std::string utf8 = CStringUtils::StringFromWide(text);
        // The answer can carry the new refresh token; only its size reaches the log.
        CLogger::logString(kLogDebug, fmt::format("Response for validate extra: {} bytes", utf8.size()));
        if (validationStatus(utf8) == "ok") {
          self->SaveRefreshToken(requestUrl, response);
          self->executeJs(L"hideLoginPage(true)");
        } else {
          self->executeJs(L"hideLoginPage(false)");
        }
      });
  // A request the engine refused gets no answer; the page must not wait for one.
  if (!started) executeJs(L"hideLoginPage(false)");
}

bool CQuenthBrowserClient::OnResourceResponse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                              CefRefPtr<CefResponse> response) {
  if (CQuenthHelper::needToSaveRefreshToken() && request) SaveRefreshToken(request->GetURL().ToWString(), response);
  return false;
}

void CQuenthBrowserClient::OnResourceRedirect(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                              CefRefPtr<CefResponse> response, CefString&) {
  if (CQuenthHelper::needToSaveRefreshToken() && request) SaveRefreshToken(request->GetURL().ToWString(), response);
}

void CQuenthBrowserClient::SaveRefreshToken(const std::wstring& url, CefRefPtr<CefResponse> response) {
  if (!response) return;
  CefResponse::HeaderMap headers;
  response->GetHeaderMap(headers);
  auto extra = std::find_if(headers.begin(), headers.end(), [](const auto& h) { return h.first == CefString("extra"); });
  if (extra == headers.end()) return;
  const std::wstring token = extra->second.ToWString();
  CLogger::logString(kLogDebug, fmt::format("{}: Got Refresh token: ****{} for url {}", "SaveRefreshToken",
                                            CStringUtils::SecretTail(CStringUtils::StringFromWide(token), 6),
                                            CStringUtils::MaskUrlSecrets(response->GetURL().ToString())));
  CPlatformUtils::SaveRefreshToken(url, token);
  CQuenthHelper::setSessionNeedsSaving();
  if (CQuenthApp::CookieManager) {
    cookieVisitor->SetCurUrl(url);
    CQuenthApp::CookieManager->VisitUrlCookies(url, true, cookieVisitor.get());
  }
}
