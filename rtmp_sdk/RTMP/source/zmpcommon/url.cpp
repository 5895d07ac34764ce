#include "zmpcommon/url.h"

#include <climits>

namespace zmp {

namespace {

using size_type = std::string::size_type;
constexpr size_type npos = std::string::npos;
constexpr int kNoPort = -1;

// One past the last character of the authority: the first '/' after it begins, or the end.
size_type AuthorityEnd(const std::string& text, size_type begin) {
  if (begin >= text.size()) return text.size();
  const size_type slash = text.find('/', begin);
  return slash == npos ? text.size() : slash;
}

// Where the host begins in the authority that begins at `begin`: after its last '@', if any.
size_type HostStart(const std::string& text, size_type begin) {
  const size_type end = AuthorityEnd(text, begin);
  const size_type at = text.rfind('@', end == 0 ? 0 : end - 1);
  return at != npos && at >= begin && at < end ? at + 1 : begin;
}

// Leading blanks and one sign, then digits up to the first other character; no digits give 0.
// A value beyond the range of int names no usable port and gives -1.
int ParsePort(const std::string& text) {
  size_type i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) return kNoPort;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

Url::Url(std::string text) : m_Text(std::move(text)) {
  const std::string& s = m_Text;
  const size_type full = s.find("://");
  const size_type firstSlash = s.find('/');
  const size_type separator = full != npos ? full : s.find(":/");
  if (separator != npos && !(firstSlash != npos && firstSlash < separator)) m_Protocol = s.substr(0, separator);

  // The IPv6 accessor reads the whole text as its authority when there is no "://".
  const size_type begin = full == npos ? 0 : HostStart(s, full + 3);
  const size_type end = full == npos ? s.size() : AuthorityEnd(s, begin);
  const size_type open = s.find('[', begin);
  const bool bracket = open != npos && open < end;
  if (bracket) {
    const size_type close = s.find(']', open + 1);
    if (close != npos && close < end) {
      m_Ipv6 = s.substr(open + 1, close - open - 1);
      m_HostWellFormed = open == begin && (close + 1 == end || s[close + 1] == ':');
    } else {
      m_HostWellFormed = false;
    }
  }
  if (full == npos) {
    if (s.find(":/") != npos) m_Hostname = "localhost";
    return;
  }
  m_PathStart = end;
  const size_type colon = s.find(':', begin);
  const size_type hostEnd = colon != npos && colon < end ? colon : end;
  m_Ipv4 = s.substr(begin, hostEnd - begin);
  if (!(firstSlash != npos && firstSlash < full)) m_Hostname = bracket ? m_Ipv6 : m_Ipv4;

  size_type portStart = npos;
  if (bracket) {
    const size_type close = s.find("]:", open);
    if (close != npos && close < end) portStart = close + 2;
  } else if (colon != npos && colon < end) {
    portStart = colon + 1;
  }
  if (portStart != npos) {
    m_PortText = s.substr(portStart, end - portStart);
    m_Port = ParsePort(*m_PortText);
  }
}

int Url::PortOrDefault() const {
  if (m_Port != kNoPort) return m_Port;
  const UrlScheme* scheme = Scheme();
  return scheme != nullptr ? scheme->defaultPort : kNoPort;
}

bool Url::HasAuthority() const { return !m_Protocol.empty() && m_Text.compare(m_Protocol.size(), 3, "://") == 0; }

std::string_view Url::Path() const {
  if (m_PathStart == npos) return {};
  return std::string_view(m_Text).substr(m_PathStart);
}

}  // namespace zmp
