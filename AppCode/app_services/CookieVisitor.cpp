#include "app_services/CookieVisitor.h"

#include "app_base/Logger.h"
#include "app_base/StringUtils.h"
#include "app_services/MacPlatformUtils.h"

#include <fmt/format.h>

bool CCookieVisitor::Visit(const CefCookie& cookie, int, int, bool&) {
  if (cookie.name.ToWString() != kSessionCookieName) return true;
  std::string value = cookie.value.ToString();
  std::string domain = cookie.domain.ToString();
  CLogger::logString(kLogDebug,
                     fmt::format("{} Saving Cookie: ****{}, Domain: {}", "Visit", CStringUtils::SecretTail(value, 4), domain));
  CPlatformUtils::SaveCookie(curUrl, {{kSessionCookieName, CStringUtils::WideFromString(value)},
                                      {L"domain", CStringUtils::WideFromString(domain)}});
  return true;
}
