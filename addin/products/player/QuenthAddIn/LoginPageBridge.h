#pragma once
// What the add-in reads from and says to the login page and the meeting server, as text: the room
// check of a redirect (the server's XML answer about the room), the call that hands the page its
// saved data and error state, the meeting movie's URL on the server's room page, and the session
// token in that URL. The page's element names and functions are in the README. Pure functions.
#include <cstdint>
#include <optional>
#include <string>

// The error state the page is told: none, the room is unusable, the address names a content item.
constexpr int32_t kLoginNoError = 0;
constexpr int32_t kLoginRoomUnusable = 1;
constexpr int32_t kLoginContentItem = 2;

// The 16 letters of the page's data string that stand where the server's account name belongs.
constexpr const char kAccountNamePlaceholder[] = "ACCOUNTNAMEQUENT";

// Whether the server's answer names a content item: the 20 characters after the opening quote of
// its first icon= attribute begin with one of the content types (fewer when the answer ends).
bool CheckForContent(const std::string& answer);

// The parts of an absolute URL the room check uses; nothing for a URL without scheme or host.
struct UrlParts {
    std::string scheme;
    std::string host;
    int32_t port = 0;  // 0: none given
    std::string path;
};
std::optional<UrlParts> ParseUrl(const std::string& url);
// "https://" + the redirect's host and path: the server the tokens belong to; empty without one.
std::string MeetingHostUrl(const std::string& redirectUrl);
// The room request: the redirect followed by "&mode=xml".
std::string RoomRequestUrl(const std::string& redirectUrl);

// The server's answer to the room request; nothing when none came.
struct RoomAnswer {
    int32_t status = 0;
    std::string body;
};
struct RoomCheck {
    int32_t errorState = kLoginRoomUnusable;
    bool serverSupportsTokens = false;
    // The page's data string with the account name in place (stored under "vlnrquenthapp") when
    // the room is usable, else empty.
    std::string dataString;
};
// The room check of a redirect: the answer must be a 200 without the "no-data" status, for an
// address that is not "system/login"; a content item gives state 2; otherwise the account name
// (its quotes and backslashes as character references) goes into a non-empty data string, which
// gives state 0. Servers whose version (dots removed, "dev" as 0) is above 971 take tokens.
RoomCheck CheckRoom(const std::string& redirectUrl, const std::string& dataString,
                    const std::optional<RoomAnswer>& answer);
// The room page with the saved token: the redirect + "&session=" + token.
std::string TokenLoadUrl(const std::string& redirectUrl, const std::string& token);

// The script call that gives the local page its saved data, the error state and the failed room
// address. The arguments are script string literals (JSON), so that no text of the data or the
// address can end them.
std::string MeetingsDataScript(const std::string& savedData, int32_t errorState, const std::string& errorUrl);
// A text as a script string literal: quoted, with quotes, backslashes, control characters and the
// two line separators escaped.
std::string ScriptStringLiteral(const std::string& text);

// The meeting movie named by the server's room page, and whether its window is maximised.
struct MovieUrl {
    std::string url;
    bool maximize = false;
};
// From the launch parameters' inner HTML ("dwzUrl=" and an escaped URL, or a URL, or a path under
// hostValue), else from the embedded movie's ZORVELVARS value (when the movie element exists);
// "shell.dwz" becomes "shell_sgn.dwz" in the "dwzUrl=" forms. Empty url for none.
MovieUrl FindMovieUrl(const std::string& launchParameters, const std::string& hostValue,
                      const std::string& movieElementOuterHtml, const std::string& movieVariables);
// The session token of a movie URL: after the "=" of the first "session" up to the next "&".
std::optional<std::string> SessionTokenOf(const std::string& movieUrl);

// The two calls the page may make on the window object "macapp", as their messages name them.
enum class BridgeCall { SaveData, RemoveToken };
// A message the page posted: exactly "saveDataFromJS" or "removeToken"; nothing for any other.
std::optional<BridgeCall> ParseBridgeMessage(const std::string& message);

// The longest text the add-in takes from one page field (a longer field makes the report void).
constexpr size_t kMaxPageText = 1 << 20;
// What the add-in reads from the page after a load or before a redirect, as the page's script
// reports it (a JSON object of these names; an absent field is empty).
struct PageReport {
    bool remember = false;         // "remember": document.contentForm.remember.checked
    std::string dataString;        // "data": the value of jsonstrid
    std::string roomAddress;       // "room": the value of meetingUrlInput
    std::string launchParameters;  // "launch": the inner HTML of launchParamForQuenthApp
    std::string hostValue;         // "host": the global hostValue
    std::string movieElement;      // "movie": the outer HTML of theZorvelObj
    std::string movieVariables;    // "vars": the value of the first element named ZORVELVARS
};
// The report, or nothing when it is not such an object, a field has another type or a text is
// longer than kMaxPageText.
std::optional<PageReport> ParsePageReport(const std::string& json);

// The login page's editing shortcuts: with the command modifier, "a", "c", "v", "x" edit the page
// and "b" goes back; anything else is not one of them.
enum class LoginKey { Other, SelectAll, Copy, Paste, Cut, GoBack };
LoginKey LoginKeyEquivalent(bool command, const std::string& characters);
