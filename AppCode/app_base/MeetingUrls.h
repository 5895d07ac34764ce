// The rules for meeting links: which addresses the client opens, and bringing a meeting page back
// after a renderer crash and when a new version relaunches it. Plain text functions, so the update
// download can use them without the client.
#pragma once

#include <string>
#include <string_view>

class CMeetingUrls {
 public:
  // An "http:" or "https:" address with a host, read as a browser reads it: blanks and control
  // characters around it and tabs and line breaks inside dropped, the scheme in any case.
  static bool isWebUrl(const std::string& url);
  // A "file:" address, read the same way: the engine opens any case of the scheme, and a single
  // slash, as a local file.
  static bool isLocalFile(const std::string& url);
  // Makes the URL carry reconnect=true.
  static void checkRecoveryUrlForReconnect(std::string& url);
  // The reload URL after a renderer crash, with `noCache` as the cache-busting value.
  static std::string crashReloadUrl(std::string url, const std::string& noCache);
  // The same without reconnect=true: the meeting page of an embedded htmlUrl with its session, and
  // a fresh "crashReload=true&noCache=" parameter.
  static std::string cacheBustedUrl(std::string url, const std::string& noCache);
  // A meeting URL for a log line or the terminal: user information and every query and fragment
  // value masked whole ("rtmp://****@host/live?token=****").
  static std::string maskedMeetingUrl(std::string_view url);
  // What is wrong with a meeting server's URL, or nothing: an rtmp://, rtmps:// or rtmpt:// URL
  // of printable ASCII, with a host, a port of 1 to 65535 when one is given, and an application
  // (the path's first part). The program and its launcher (cefquenth --check-url) both ask it.
  static std::string meetingUrlProblem(const std::string& url);
  // The form a meeting URL takes, for a sentence that refuses one.
  static constexpr const char* kMeetingUrlForm = "rtmp://host[:port]/application";
  // 32 distinct characters of the alphanumeric alphabet, freshly shuffled.
  static std::string makeNoCacheValue();
};
