// The application's user defaults: persistent string values in a file private to the user
// (0600, in <XDG_CONFIG_HOME or ~/.config>/quenth/), under an argument domain filled from the
// launch arguments ("-key value"), which wins over the stored values and is never written.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

class NSUserDefaults {
 public:
  static NSUserDefaults& standardUserDefaults();

  // Launch arguments of the form "-key value"; engine switches ("--name") are not defaults.
  void registerArgumentDomain(int argc, const char* const* argv);

  std::optional<std::string> stringForKey(const std::string& key);
  void setObject(const std::string& value, const std::string& key);
  void removeObjectForKey(const std::string& key);
  // Writes the persistent domain; false when the file cannot be written.
  bool synchronize();

  // The file that holds the persistent domain.
  static std::string storagePath();
  // Tests start from a clean state after changing the environment.
  void resetForTesting();

 private:
  void loadLocked();

  std::mutex mutex_;
  bool loaded_ = false;
  std::map<std::string, std::string> arguments_;
  std::map<std::string, std::string> persistent_;
};
