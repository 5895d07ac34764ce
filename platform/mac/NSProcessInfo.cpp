#include "mac/NSProcessInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

NSProcessInfo& NSProcessInfo::processInfo() {
  static NSProcessInfo info;
  return info;
}

pid_t NSProcessInfo::processIdentifier() const { return getpid(); }

std::string NSProcessInfo::operatingSystemVersionString() const {
  struct utsname names {};
  if (uname(&names) != 0) return "Unknown";
  return std::string(names.sysname) + " " + names.release + " " + names.version;
}
