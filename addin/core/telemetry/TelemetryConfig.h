#pragma once
// The user's telemetry settings: ".telemetry.cfg", else "telemetry.cfg", in the home folder.
// Telemetry is off unless the file names a peer (TelemetryAddress); the other keys say which
// kinds of detailed capture the peer may switch on and the password a movie must present. The
// password stays in memory only, until the player has taken its digest.

#include <cstddef>
#include <cstdint>
#include <string>

class CoreFileSystem;

class TelemetryConfig {
public:
    static constexpr uint32_t kDefaultPort = 7934;
    static constexpr const char* kFileName = ".telemetry.cfg";
    static constexpr const char* kFallbackFileName = "telemetry.cfg";

    // Reads the first of the two files that can be read; defaults when neither can.
    void Load(CoreFileSystem& fs);
    // The key lines of one file's text.
    void LoadText(const char* text, size_t length);
    void SetKey(const char* key, const std::string& value);
    bool HasAddress() const { return !address.empty(); }

    bool stage3dAllowed = false;
    bool stage3dOn = false;
    bool displayObjectsAllowed = false;
    bool samplerAllowed = false;
    bool samplerOn = false;
    bool cpuCapture = false;
    std::string address;
    uint32_t port = kDefaultPort;
    std::string password;

private:
    // One key line; the text ends at end.
    void ApplyLine(const char* entry, const char* end);
};
