#include "app/CookieVisitor.h"

#include "app/Logger.h"
#include "app/MacPlatformUtils.h"
#include "app/StringUtils.h"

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
