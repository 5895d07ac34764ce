#include "app_base/CMacUtils.h"

#include "app_base/StringUtils.h"
#include "mac/NSLocale.h"

#include <pthread.h>

std::unique_ptr<NSXMLDocument> CMacUtils::loadXmlFromBuffer(const std::byte* data, size_t length) {
  if (data == nullptr || length < 3) return nullptr;
  const auto* bytes = reinterpret_cast<const char*>(data);
  std::string_view text(bytes, length);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return loadXmlFromString(CStringUtils::WideFromString(text));
}

std::unique_ptr<NSXMLDocument> CMacUtils::loadXmlFromString(const std::wstring& text) {
  return NSXMLDocument::initWithXMLString(CStringUtils::StringFromWide(text));
}

std::wstring CMacUtils::getLangId() {
  return CStringUtils::WideFromString(NSLocale::currentLocale().languageCode());
}

void CMacUtils::setThreadName(const char* name) {
  if (name == nullptr) return;
  char shortName[16] = {};
  std::string_view(name).copy(shortName, sizeof shortName - 1);
  pthread_setname_np(pthread_self(), shortName);
}
