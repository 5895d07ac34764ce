#pragma once

// A URL as the library receives it: the text itself, with read-only operations that split it
// into scheme, host and port. Only the authority (between "://" and the next "/") is searched
// for the host and the port, so a ':' or '[' in the path never changes where the library connects;
// user information ("user:password@") before the host is skipped, never taken for host or port.

#include <climits>
#include <string>

namespace zmp {

template <typename CharT>
class _Url : public std::basic_string<CharT> {
 public:
  using String = std::basic_string<CharT>;
  using size_type = typename String::size_type;
  static constexpr size_type npos = String::npos;

  _Url() = default;
  _Url(const String& text) : String(text) {}  // NOLINT(google-explicit-constructor)
  _Url(const CharT* text) : String(text) {}   // NOLINT(google-explicit-constructor)

  const String& Text() const { return *this; }

  // The text before "://" (or ":/"), as written; empty when there is none or a '/' precedes it.
  std::string Protocol() const {
    const size_type sep = SchemeSeparator();
    const size_type slash = this->find(CharT('/'));
    if (sep == npos || (slash != npos && slash < sep)) return {};
    return Narrow(this->substr(0, sep));
  }

  std::string Hostname() const {
    const size_type full = this->find(Literal("://"));
    if (full == npos) {
      if (this->find(Literal(":/")) != npos) return "localhost";
      return {};
    }
    const size_type slash = this->find(CharT('/'));
    if (slash != npos && slash < full) return {};
    if (AuthorityHasBracket()) return GetIPv6hostaddr();
    return GetIPv4hostaddr();
  }

  // The port written in the URL, -1 when none is named, 0 for an empty or non-numeric port text.
  int Port() const {
    const size_type full = this->find(Literal("://"));
    if (full == npos) return -1;
    const size_type begin = HostStart(full + 3);
    const size_type end = AuthorityEnd(begin);
    size_type portStart;
    if (AuthorityHasBracket()) {
      const size_type open = this->find(CharT('['), begin);
      const size_type close = this->find(Literal("]:"), open);
      if (close == npos || close >= end) return -1;
      portStart = close + 2;
    } else {
      const size_type colon = this->find(CharT(':'), begin);
      if (colon == npos || colon >= end) return -1;
      portStart = colon + 1;
    }
    return ParsePort(this->substr(portStart, end - portStart));
  }

  // The text inside the first pair of square brackets of the authority.
  std::string GetIPv6hostaddr() const {
    const size_type full = this->find(Literal("://"));
    const size_type begin = full == npos ? 0 : HostStart(full + 3);
    const size_type end = full == npos ? this->size() : AuthorityEnd(begin);
    const size_type open = this->find(CharT('['), begin);
    if (open == npos || open >= end) return {};
    const size_type close = this->find(CharT(']'), open + 1);
    if (close == npos || close >= end) return {};
    return Narrow(this->substr(open + 1, close - open - 1));
  }

  // The host of a URL without brackets: from after "://" to the first ':' or '/' or the end.
  std::string GetIPv4hostaddr() const {
    const size_type full = this->find(Literal("://"));
    if (full == npos) return {};
    const size_type begin = HostStart(full + 3);
    const size_type end = AuthorityEnd(begin);
    const size_type colon = this->find(CharT(':'), begin);
    const size_type hostEnd = (colon != npos && colon < end) ? colon : end;
    return Narrow(this->substr(begin, hostEnd - begin));
  }

 private:
  static String Literal(const char* text) {
    String out;
    for (; *text; ++text) out.push_back(static_cast<CharT>(*text));
    return out;
  }

  static std::string Narrow(const String& text) {
    std::string out;
    out.reserve(text.size());
    for (CharT c : text) out.push_back(static_cast<char>(c));
    return out;
  }

  size_type SchemeSeparator() const {
    const size_type full = this->find(Literal("://"));
    if (full != npos) return full;
    return this->find(Literal(":/"));
  }

  // One past the last character of the authority: the first '/' after it begins, or the end.
  size_type AuthorityEnd(size_type begin) const {
    if (begin >= this->size()) return this->size();
    const size_type slash = this->find(CharT('/'), begin);
    return slash == npos ? this->size() : slash;
  }

  // Where the host begins in the authority that begins at `begin`: after its last '@', if any.
  size_type HostStart(size_type begin) const {
    const size_type end = AuthorityEnd(begin);
    const size_type at = this->rfind(CharT('@'), end == 0 ? 0 : end - 1);
    return at != npos && at >= begin && at < end ? at + 1 : begin;
  }

  bool AuthorityHasBracket() const {
    const size_type full = this->find(Literal("://"));
    if (full == npos) return false;
    const size_type begin = HostStart(full + 3);
    const size_type open = this->find(CharT('['), begin);
    return open != npos && open < AuthorityEnd(begin);
  }

  // Leading blanks and one sign, then digits up to the first other character; no digits give 0.
  // A value beyond the range of int names no usable port and gives -1.
  static int ParsePort(const String& text) {
    size_type i = 0;
    while (i < text.size() && (text[i] == CharT(' ') || text[i] == CharT('\t'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == CharT('+') || text[i] == CharT('-'))) {
      negative = text[i] == CharT('-');
      ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= CharT('0') && text[i] <= CharT('9'); ++i) {
      value = value * 10 + (text[i] - CharT('0'));
      if (value > INT_MAX) return -1;
    }
    return static_cast<int>(negative ? -value : value);
  }
};

}  // namespace zmp
