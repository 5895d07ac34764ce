// Facts about the running process and the operating system.
#pragma once

#include <string>
#include <sys/types.h>

class NSProcessInfo {
 public:
  static NSProcessInfo& processInfo();
  pid_t processIdentifier() const;
  // For example "Linux 6.1.0-18-amd64 #1 SMP ...".
  std::string operatingSystemVersionString() const;
};
