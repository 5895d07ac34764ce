#pragma once

#include <string>

// The cookies and request headers script adds for every URL request of the player
// (QuenthUtils.addCookie, addRequestHeader): process-wide, from any thread. Names and values
// that would break out of their header line are refused, so content cannot write other headers.
class PlayerRequestMaps {
public:
    // False (nothing stored) for a name or value the header line cannot carry.
    static bool SetCookie(const std::string& name, const std::string& value);
    static void RemoveCookie(const std::string& name);
    static void ClearCookies();
    static bool SetRequestHeader(const std::string& name, const std::string& value);
    static void RemoveRequestHeader(const std::string& name);
    static void ClearRequestHeaders();
    // The header lines a request carries: each header "name: value" and one "Cookie: a=b; c=d",
    // each line ended by CR LF; empty when both maps are.
    static std::string HeaderLines();
};
