#pragma once
// What the AV source and stream movie tests do with a movie's text and its traced lines.

#include <algorithm>
#include <string>
#include <vector>

namespace avmovie {

using Lines = std::vector<std::string>;

inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Some line starts with prefix.
inline bool Heard(const Lines& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

}  // namespace avmovie
