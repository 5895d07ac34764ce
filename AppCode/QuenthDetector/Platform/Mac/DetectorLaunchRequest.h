// From the query of a launch request to the start of the meeting application: splitting and
// filtering the meeting parameters against the fixed list of names that may be passed on, and
// building the "quenthpro:" launch link.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace detector {

using ParameterPair = std::pair<std::string, std::string>;

// Pieces between "&" (empty ones kept), each split at its first "=".
std::vector<ParameterPair> breakParameterStr(const std::string& text);
// Keeps the pairs whose name is allowed, in order; true when any is left.
bool filterParameters(std::vector<ParameterPair>& pairs);
// The link for a launchApp query (meeting part, "?", encoded parameter part); none when the
// query does not carry a shell movie and at least one allowed parameter. With
// `escapeMeetingName`, "%26" in meetingName values of non-shell meetings becomes "%2526".
std::optional<std::string> buildLaunchLink(const std::string& query, bool escapeMeetingName);
// Builds the link and launches it.
bool handleAppLaunch(const std::string& query);
// The link for a launchLoginPage query: "quenthpro:", the page address (the query up to its first
// "?"), "?addinLogin=true" unless the query says addinLogin=false, and
// "&enhancedNoiseSuppression=true" when the query names it. None when the page is not a web
// address or the link could not be passed on whole.
std::optional<std::string> buildLoginLink(const std::string& query);

// An "http:" or "https:" address with a host, its scheme compared without regard to case; text
// with blanks or control characters is none, since a browser would drop them and read another
// scheme.
bool isWebAddress(std::string_view address);
// Whether a launch link reaches the started program as it is: no control characters or line
// separators, and for a movie meeting (whose address is decoded again before and after the start)
// none at any depth of escapes either.
bool isPassableLink(std::string_view link);

}  // namespace detector
