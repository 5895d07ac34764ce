#pragma once

// Line tables that the compiler's tools read (classes.txt, natives.map, the natives manifest):
// one row a line, blank lines and lines starting with '#' skipped, each bad line reported as
// "file:line: error: message", the form compilers use. Rows are outside input: every field is
// checked by the row's parser.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tabletext {

std::string where(const std::string& file, uint32_t line);
// Fields parted by spaces and tabs (runs count once), or by single tabs (empty fields kept).
std::vector<std::string> split(const std::string& line, bool tabsOnly);
bool parseIndex(const std::string& s, uint32_t& out);
bool isNameChar(char c);
bool isScriptName(const std::string& s);

// Parses each row of `text` into `out`; false with `error` set at the first bad line, `out` then
// holding the rows before it. `lines`, when given, receives the line of each row read.
template <typename Row>
bool eachLine(const std::string& text, const std::string& file, std::vector<Row>& out, std::string& error,
              bool (*parse)(const std::string&, uint32_t, Row&, std::string&), std::vector<uint32_t>* lines = nullptr) {
    uint32_t lineNo = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.find('\0') != std::string::npos) {
            error = where(file, lineNo) + "a NUL byte in the line";
            return false;
        }
        Row row;
        std::string why;
        if (!parse(line, lineNo, row, why)) {
            error = where(file, lineNo) + why;
            return false;
        }
        out.push_back(std::move(row));
        if (lines) lines->push_back(lineNo);
    }
    return true;
}

}  // namespace tabletext
