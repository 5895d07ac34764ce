#pragma once

#include <string>

// How the security contexts read a URL's text: whether it counts as secure, the domain text that
// contexts and grants compare, and whether it names local content. Every function takes any
// NUL-terminated text (null counts as empty) and reads nothing past its end.

// True when the text begins with "https:" after leading white space, in any case.
bool UrlStartsWithHttps(const char* text);
// The secure test of domain lookup: wrapper schemes ("pcast:", "feed:", "jar:", "mhtml:") are
// looked through; after a "blob:" the inner scheme may also be written "https%3a".
bool IsSecureUrlForDomains(const char* text);
// True when the text parses as a URL of the file scheme class.
bool IsFileUrlText(const char* text);
// The native path of a file URL ("file:///a/b" -> "/a/b", percent escapes decoded); empty when the
// text is no file URL or the path does not decode.
std::string FileUrlPath(const char* text);
// The domain text of a URL: its host in lower case (an IP literal in canonical form, IPv6 without
// brackets); for a superdomain (exact false) the host without its first label when it has at
// least two dots besides trailing ones. Empty when the URL has no host.
std::string UrlDomainText(const char* text, bool exact);
// The player's domain match (wrapper schemes looked through): the text must begin with "http://", "https://", "ftp://"
// or "rtmp://" (any case, leading white space skipped) or parse to the other scheme class with a host; its domain text
// then equals that of domainUrl regardless of ASCII case.
bool UrlMatchesDomainUrl(const char* text, const char* domainUrl, bool exact);
// True when the text holds a ':' outside a bracketed IPv6 literal (it names its scheme).
bool UrlTextHasScheme(const std::string& text);
// The canonical text of an IP literal host ("[0::1]" -> "::1", with brackets when bracketV6);
// false when the host is no IP literal (a bracketed text must hold IPv6).
bool CanonicalIpLiteral(const std::string& host, bool bracketV6, std::string* out);
