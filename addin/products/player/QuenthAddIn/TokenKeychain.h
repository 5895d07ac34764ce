#pragma once
// The meeting servers' session tokens of the login page: one item per server (its protection
// space: scheme, host, port) whose account is the application's and whose secret is the token.
// They live in the desktop's secret service (libsecret) when one answers on the session bus, else
// in a file only the user may read (0600, in a 0700 folder) under the XDG configuration folder.
// Main thread only; a token never reaches a trace line.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserDefaults;

// A server a token belongs to.
struct LoginProtectionSpace {
    std::string protocol;  // the scheme, "https"
    std::string host;
    int32_t port = 0;  // 0: the scheme's own
    bool operator==(const LoginProtectionSpace&) const = default;
};

class TokenKeychain {
public:
    // The account every token item carries.
    static constexpr const char kAccount[] = "com.velnor.velnorquenth.app";

    // $XDG_CONFIG_HOME/velnorquenthaddin/tokens.json ($HOME/.config without it).
    static std::string DefaultFilePath();

    // Whether a secret service answers on the session bus (one named by the environment or the
    // runtime folder's "bus"; no bus is started for the question).
    static bool ServiceAnswers();
    // The secret service when useService, else the file at filePath.
    TokenKeychain(bool useService, std::string filePath);
    // The secret service when one answers, else the default file.
    static std::unique_ptr<TokenKeychain> Open();
    ~TokenKeychain();
    TokenKeychain(const TokenKeychain&) = delete;
    TokenKeychain& operator=(const TokenKeychain&) = delete;

    // Whether the items are the secret service's (false: the file's).
    bool usesService() const { return m_service; }

    // Stores (replaces) the server's token; false when it could not be stored.
    bool SaveToken(const LoginProtectionSpace& space, const std::string& token);
    // The server's token, or nothing.
    std::optional<std::string> GetToken(const LoginProtectionSpace& space);
    // Removes the server's token.
    void RemoveToken(const LoginProtectionSpace& space);
    // The servers that have a token (the application's account only).
    std::vector<LoginProtectionSpace> FindTokens();
    // Removes every token of the application's account; how many were found.
    size_t RemoveAllTokens();

private:
    bool m_service;
    std::unique_ptr<UserDefaults> m_file;
};
