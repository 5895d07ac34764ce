// Any meeting server's answer and room page texts: the room check, the movie URL and its token,
// and the page call keep to their texts' bounds, and the call's arguments stay string literals;
// the page's reports and bridge messages are read within their bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "products/player/QuenthAddIn/LoginPageBridge.h"

namespace {

// A literal ends only at its last character: every quote inside is escaped, no raw line break.
void CheckLiteral(const std::string& literal) {
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') __builtin_trap();
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
        const char c = literal[i];
        if (c == '\n' || c == '\r') __builtin_trap();
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '"') __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Four texts split at the first three NUL bytes: redirect, answer, launch parameters, variables.
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string parts[4];
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t end = i < 3 ? input.find('\0', at) : std::string::npos;
        parts[i] = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    const RoomCheck check =
        CheckRoom(parts[0], std::string("{") + kAccountNamePlaceholder + "}", RoomAnswer{200, parts[1]});
    if (check.dataString.size() > 2 + 5 * parts[1].size()) __builtin_trap();
    (void)MeetingHostUrl(parts[0]);
    const MovieUrl movie = FindMovieUrl(parts[2], parts[0], parts[1], parts[3]);
    (void)SessionTokenOf(movie.url);
    CheckLiteral(ScriptStringLiteral(parts[1]));
    (void)MeetingsDataScript(parts[1], kLoginRoomUnusable, parts[3]);
    // The page's own reports and bridge messages: whole input, bounded fields.
    if (const std::optional<PageReport> report = ParsePageReport(input)) {
        for (const std::string* text : {&report->dataString, &report->roomAddress, &report->launchParameters,
                                        &report->hostValue, &report->movieElement, &report->movieVariables})
            if (text->size() > kMaxPageText) __builtin_trap();
        (void)FindMovieUrl(report->launchParameters, report->hostValue, report->movieElement, report->movieVariables);
    }
    (void)ParseBridgeMessage(input);
    return 0;
}
