#pragma once

// A URL as the library receives it: the text itself, split once into scheme, host and port when
// it is made. Only the authority (between "://" and the next "/") is searched for the host and the
// port, so a ':' or '[' in the path never changes where the library connects; user information
// ("user:password@") before the host is skipped, never taken for host or port.
//
// This is the parser of connection URLs (rtmp://, rtmps://, rtmpt://, and the meeting URLs built
// on them), whose hosts and ports must be read exactly as the library connects to them, with the
// short "rtmp:/app" form and a lenient port text. Web pages' URLs are the engine layer's parser
// (lower-cased hosts, path, query); the add-in's media engine keeps its own for HTTP media
// addresses (escaping and relative references), whose rules these URLs do not share.

#include <optional>
#include <string>
#include <string_view>

#include "zmpcommon/urlschemes.h"

namespace zmp {

class Url {
 public:
  Url() : Url(std::string()) {}
  Url(std::string text);  // NOLINT(google-explicit-constructor)
  Url(const char* text) : Url(std::string(text)) {}  // NOLINT(google-explicit-constructor)

  const std::string& Text() const { return m_Text; }
  operator const std::string&() const { return m_Text; }  // NOLINT(google-explicit-constructor)

  // The text before "://" (or ":/"), as written; empty when there is none or a '/' precedes it.
  const std::string& Protocol() const { return m_Protocol; }
  // The host; "localhost" for a URL whose scheme separator is ":/".
  const std::string& Hostname() const { return m_Hostname; }
  // The port written in the URL, -1 when none is named, 0 for an empty or non-numeric port text.
  int Port() const { return m_Port; }
  // The text inside the first pair of square brackets of the authority.
  const std::string& GetIPv6hostaddr() const { return m_Ipv6; }
  // The host of a URL without brackets: from after "://" to the first ':' or '/' or the end.
  const std::string& GetIPv4hostaddr() const { return m_Ipv4; }

  // The scheme's row of the library's table (any case), or null for another scheme.
  const UrlScheme* Scheme() const { return FindUrlScheme(m_Protocol); }
  // The port named, else the scheme's default; -1 when neither gives one.
  int PortOrDefault() const;
  // The port text as written after the host's ':' (also empty or not a number), when one is.
  const std::optional<std::string>& PortText() const { return m_PortText; }
  // False when a '[' of the host is not closed, or something other than ":port" follows its ']'.
  bool HostWellFormed() const { return m_HostWellFormed; }
  // True when the scheme is followed by "://" (not the short "rtmp:/app" form).
  bool HasAuthority() const;
  // From the end of the authority: "/application/instance?query", or empty.
  std::string_view Path() const;

 private:
  std::string m_Text;
  std::string m_Protocol;
  std::string m_Hostname;
  int m_Port = -1;
  std::string m_Ipv6;
  std::string m_Ipv4;
  std::optional<std::string> m_PortText;
  bool m_HostWellFormed = true;
  std::string::size_type m_PathStart = std::string::npos;
};

}  // namespace zmp
