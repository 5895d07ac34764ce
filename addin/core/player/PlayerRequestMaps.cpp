#include "core/player/PlayerRequestMaps.h"

#include <map>
#include <mutex>

namespace {

struct Maps {
    std::mutex lock;
    std::map<std::string, std::string> cookies;
    std::map<std::string, std::string> headers;
};

Maps& TheMaps() {
    static Maps maps;
    return maps;
}

// One static for the process: a static inside the template would be one per caller.
template <typename Step>
void Locked(Step step) {
    Maps& maps = TheMaps();
    std::lock_guard<std::mutex> hold(maps.lock);
    step(maps);
}

// A header name is a token: visible ASCII without separators.
bool IsToken(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) return false;
        for (const char* s = "()<>@,;:\\\"/[]?={}"; *s != '\0'; ++s)
            if (c == *s) return false;
    }
    return true;
}

// A value stays on its line: no control character but tab.
bool IsLineText(const std::string& text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
    }
    return true;
}

// A cookie's value also ends at the next pair's separator.
bool IsCookieValue(const std::string& text) { return IsLineText(text) && text.find(';') == std::string::npos; }

}  // namespace

bool PlayerRequestMaps::SetCookie(const std::string& name, const std::string& value) {
    if (!IsToken(name) || !IsCookieValue(value)) return false;
    Locked([&](Maps& maps) { maps.cookies[name] = value; });
    return true;
}

void PlayerRequestMaps::RemoveCookie(const std::string& name) {
    Locked([&](Maps& maps) { maps.cookies.erase(name); });
}

void PlayerRequestMaps::ClearCookies() {
    Locked([](Maps& maps) { maps.cookies.clear(); });
}

bool PlayerRequestMaps::SetRequestHeader(const std::string& name, const std::string& value) {
    if (!IsToken(name) || !IsLineText(value)) return false;
    Locked([&](Maps& maps) { maps.headers[name] = value; });
    return true;
}

void PlayerRequestMaps::RemoveRequestHeader(const std::string& name) {
    Locked([&](Maps& maps) { maps.headers.erase(name); });
}

void PlayerRequestMaps::ClearRequestHeaders() {
    Locked([](Maps& maps) { maps.headers.clear(); });
}

std::string PlayerRequestMaps::HeaderLines() {
    std::string lines;
    Locked([&](Maps& maps) {
        for (const auto& [name, value] : maps.headers) lines += name + ": " + value + "\r\n";
        if (maps.cookies.empty()) return;
        lines += "Cookie: ";
        bool first = true;
        for (const auto& [name, value] : maps.cookies) {
            if (!first) lines += "; ";
            lines += name + "=" + value;
            first = false;
        }
        lines += "\r\n";
    });
    return lines;
}
