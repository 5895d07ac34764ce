#include "products/player/QuenthAddIn/LoginPageBridge.h"

#include "products/player/QuenthAddIn/LaunchLinks.h"

#include <json/json.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

namespace {

// The content types a room address may name instead of a room, in the order they are tried.
constexpr std::array<std::string_view, 12> kContentTypes = {"pdf",
                                                            "producer-hybrid",
                                                            "pelmora-html5",
                                                            "pelmora",
                                                            "pelmora-hybrid",
                                                            "course",
                                                            "curriculum",
                                                            "mp4",
                                                            "zlv",
                                                            "z4v",
                                                            "mp3",
                                                            "dwz"};
constexpr size_t kContentTypeWindow = 20;
constexpr long kFirstTokenVersion = 971;
constexpr const char kNoData[] = "<status code=\"no-data\">";
constexpr const char kLoginAddress[] = "system/login";
constexpr int32_t kHttpOk = 200;
constexpr const char kSessionKey[] = "session";
constexpr const char kMovieUrlKey[] = "dwzUrl=";
constexpr size_t kMovieUrlKeyLength = sizeof(kMovieUrlKey) - 1;

// The text between the first open and the first close after it; nothing without both.
std::optional<std::string> Between(const std::string& text, std::string_view open, std::string_view close) {
    const size_t start = text.find(open);
    if (start == std::string::npos) return std::nullopt;
    const size_t from = start + open.size();
    const size_t end = text.find(close, from);
    if (end == std::string::npos) return std::nullopt;
    return text.substr(from, end - from);
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool CheckForContent(const std::string& answer) {
    const size_t icon = answer.find("icon=");
    if (icon == std::string::npos) return false;
    const size_t quote = answer.find_first_of("\"'", icon + 5);
    if (quote == std::string::npos) return false;
    const std::string_view window = std::string_view(answer).substr(quote + 1, kContentTypeWindow);
    for (std::string_view type : kContentTypes)
        if (StartsWith(window, type)) return true;
    return false;
}

std::optional<UrlParts> ParseUrl(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0) return std::nullopt;
    UrlParts parts;
    parts.scheme = url.substr(0, scheme);
    const size_t authorityStart = scheme + 3;
    const size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    std::string authority = url.substr(
        authorityStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        authority.erase(colon);
        if (!port.empty()) {
            char* end = nullptr;
            const long value = std::strtol(port.c_str(), &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) return std::nullopt;
            parts.port = static_cast<int32_t>(value);
        }
    }
    if (authority.empty()) return std::nullopt;
    parts.host = authority;
    if (authorityEnd != std::string::npos && url[authorityEnd] == '/') {
        const size_t pathEnd = url.find_first_of("?#", authorityEnd);
        parts.path =
            url.substr(authorityEnd, pathEnd == std::string::npos ? std::string::npos : pathEnd - authorityEnd);
    }
    return parts;
}

std::string MeetingHostUrl(const std::string& redirectUrl) {
    const std::optional<UrlParts> parts = ParseUrl(redirectUrl);
    if (!parts) return {};
    return "https://" + parts->host + parts->path;
}

std::string RoomRequestUrl(const std::string& redirectUrl) { return redirectUrl + "&mode=xml"; }

RoomCheck CheckRoom(const std::string& redirectUrl, const std::string& dataString,
                    const std::optional<RoomAnswer>& answer) {
    RoomCheck check;
    if (!answer || answer->status != kHttpOk || answer->body.find(kNoData) != std::string::npos ||
        redirectUrl.find(kLoginAddress) != std::string::npos)
        return check;
    if (CheckForContent(answer->body)) {
        check.errorState = kLoginContentItem;
        return check;
    }
    std::string account = Between(answer->body, "<name>", "</name>").value_or("");
    account = ReplaceAll(account, "\"", "&#34;");
    account = ReplaceAll(account, "'", "&#39;");
    account = ReplaceAll(account, "\\", "&#92;");
    std::string version = Between(answer->body, "<version>", "</version>").value_or("");
    version = ReplaceAll(version, "dev", "0");
    version = ReplaceAll(version, ".", "");
    check.serverSupportsTokens = std::strtol(version.c_str(), nullptr, 10) > kFirstTokenVersion;
    if (!dataString.empty()) {
        check.dataString = dataString;
        check.dataString = ReplaceAll(check.dataString, kAccountNamePlaceholder, account);
        check.errorState = kLoginNoError;
    }
    return check;
}

std::string TokenLoadUrl(const std::string& redirectUrl, const std::string& token) {
    return redirectUrl + "&" + kSessionKey + "=" + token;
}

std::string ScriptStringLiteral(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // The line and paragraph separators end a line in older script engines.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string MeetingsDataScript(const std::string& savedData, int32_t errorState, const std::string& errorUrl) {
    const std::string state = std::to_string(errorState == kLoginNoError ? 0 : errorState);
    return "meetingsDataFromAddin(" + ScriptStringLiteral(savedData) + "," + ScriptStringLiteral(state) + "," +
           ScriptStringLiteral(errorState == kLoginNoError ? std::string() : errorUrl) + ")";
}

MovieUrl FindMovieUrl(const std::string& launchParameters, const std::string& hostValue,
                      const std::string& movieElementOuterHtml, const std::string& movieVariables) {
    MovieUrl movie;
    if (!launchParameters.empty()) {
        std::string url = RemovePercentEscapes(launchParameters);
        if (StartsWith(url, kMovieUrlKey)) {
            url = ReplaceAll(url, kMovieUrlKey, "");
            url = ReplaceAll(url, "shell.dwz", "shell_sgn.dwz");
        } else {
            if (!StartsWith(url, "http") && !hostValue.empty() && !url.empty()) url = hostValue + url;
            movie.maximize = !url.empty();
        }
        movie.url = url;
    } else if (!movieElementOuterHtml.empty() && movieVariables.size() > kMovieUrlKeyLength) {
        std::string url = RemovePercentEscapes(movieVariables.substr(kMovieUrlKeyLength));
        url = ReplaceAll(url, "shell.dwz", "shell_sgn.dwz");
        movie.url = url;
    }
    return movie;
}

std::optional<std::string> SessionTokenOf(const std::string& movieUrl) {
    const size_t start = movieUrl.find(kSessionKey);
    if (start == std::string::npos) return std::nullopt;
    const size_t end = movieUrl.find('&', start);
    const std::string pair = movieUrl.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t equals = pair.find('=');
    if (equals == std::string::npos || equals + 1 >= pair.size()) return std::nullopt;
    return pair.substr(equals + 1);
}

std::optional<BridgeCall> ParseBridgeMessage(const std::string& message) {
    if (message == "saveDataFromJS") return BridgeCall::SaveData;
    if (message == "removeToken") return BridgeCall::RemoveToken;
    return std::nullopt;
}

std::optional<PageReport> ParsePageReport(const std::string& json) {
    constexpr size_t kFields = 6;
    if (json.size() > kFields * kMaxPageText * 6 + 4096) return std::nullopt;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = 8;
    builder["rejectDupKeys"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) return std::nullopt;
    } catch (const std::exception&) {  // JsonCpp throws past its nesting limit
        return std::nullopt;
    }
    if (!root.isObject()) return std::nullopt;
    PageReport report;
    const Json::Value& remember = root["remember"];
    if (!remember.isNull() && !remember.isBool()) return std::nullopt;
    report.remember = remember.isBool() && remember.asBool();
    const std::pair<const char*, std::string*> texts[kFields] = {
        {"data", &report.dataString}, {"room", &report.roomAddress},   {"launch", &report.launchParameters},
        {"host", &report.hostValue},  {"movie", &report.movieElement}, {"vars", &report.movieVariables}};
    for (const auto& [name, text] : texts) {
        const Json::Value& value = root[name];
        if (value.isNull()) continue;
        if (!value.isString()) return std::nullopt;
        *text = value.asString();
        if (text->size() > kMaxPageText) return std::nullopt;
    }
    return report;
}

LoginKey LoginKeyEquivalent(bool command, const std::string& characters) {
    if (!command) return LoginKey::Other;
    if (characters == "a") return LoginKey::SelectAll;
    if (characters == "c") return LoginKey::Copy;
    if (characters == "v") return LoginKey::Paste;
    if (characters == "x") return LoginKey::Cut;
    if (characters == "b") return LoginKey::GoBack;
    return LoginKey::Other;
}
