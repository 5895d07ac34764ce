// The two patterns the detector matches in request texts, as plain scans: the request target
// "^\/([\w\-\.]+[^#?\s]+)(.*)?(#[\w\-]+)?$" and the launch parameter text
// "dwzUrl=(.*shell\.dwz)\?(.*)", both with ECMAScript meaning and search semantics. A regular
// expression engine recurses per character and overflows the stack on long targets; these run in
// linear time and constant stack on any input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace detector {

struct TargetParts {
  std::string path;
  std::optional<std::string> query;
};

// Path and query of a request target: the first group of the target pattern when it matches,
// else the target without its first character cut before "?"; the query is what follows the
// path and one more character.
TargetParts splitRequestTarget(std::string_view target);

// The first group of the target pattern, or none when the pattern does not match.
std::optional<std::string> matchTargetPath(std::string_view target);

struct DwzUrlMatch {
  std::string shellUrl;    // group 1: up to the last "shell.dwz" followed by "?" on its line
  std::string parameters;  // group 2: after that "?" to the end of the line
};

std::optional<DwzUrlMatch> searchDwzUrl(std::string_view text);

}  // namespace detector
