// The user's current locale, taken from the POSIX locale variables.
#pragma once

#include <string>

class NSLocale {
 public:
  // A new snapshot on every call, like the system's current locale.
  static NSLocale currentLocale();
  // Language code such as "en" or "de"; "en" for the C/POSIX locale.
  const std::string& languageCode() const { return languageCode_; }

 private:
  explicit NSLocale(std::string languageCode) : languageCode_(std::move(languageCode)) {}
  std::string languageCode_;
};
