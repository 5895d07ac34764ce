// Implementation of ForEachTrustEntry (included by TrustPaths.h).
#pragma once

template <typename F>
void ForEachTrustEntry(const std::string& text, F&& f) {
    size_t at = 0;
    while (at < text.size() && text[at] != 0) {
        size_t end = at;
        while (end < text.size() && text[end] != 0 && text[end] != '\r' && text[end] != '\n' && text[end] != '#') ++end;
        std::string entry = text.substr(at, end - at);
        // A comment runs to the end of its line.
        while (end < text.size() && text[end] != 0 && text[end] != '\r' && text[end] != '\n') ++end;
        const size_t first = entry.find_first_not_of(' ');
        if (first != std::string::npos) {
            const size_t last = entry.find_last_not_of(' ');
            f(entry.substr(first, last - first + 1));
        }
        if (end >= text.size() || text[end] == 0) break;
        at = end + 1;
    }
}
