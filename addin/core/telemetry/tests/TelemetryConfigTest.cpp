// The telemetry configuration file: key lines, values and the address rules, and which of the
// two files is read.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/telemetry/TelemetryConfig.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TempFolder.h"

namespace {

TelemetryConfig Parse(const std::string& text) {
    TelemetryConfig config;
    config.LoadText(text.c_str(), text.size());
    return config;
}

TEST(TelemetryConfig, AddressesAndPorts) {
    struct Case {
        const char* text;
        const char* address;
        uint32_t port;
    };
    const Case cases[] = {
        {"TelemetryAddress = 127.0.0.1\n", "127.0.0.1", 7934},
        {"TelemetryAddress=host:8080\n", "host", 8080},
        {"telemetryaddress = host:8080", "host", 8080},
        {"   TelemetryAddress = host:1\n", "host", 1},
        {"TelemetryAddress = a:9\nTelemetryAddress = host:0\n", "a", 9},
        {"TelemetryAddress = a:9\nTelemetryAddress = host:70000\n", "a", 9},
        {"TelemetryAddress = a:9\nTelemetryAddress = host:-5\n", "a", 9},
        {"TelemetryAddress = a:9\nTelemetryAddress = host:99999999999999999999\n", "a", 9},
        {"TelemetryAddress = ::1\n", "", 7934},
        {"TelemetryAddress = :80\n", "", 7934},
        {"TelemetryAddress =\n", "", 7934},
        {"TelemetryAddress = host:80x\n", "host", 80},
        {"TelemetryAddress = one\nTelemetryAddress = two:5\n", "two", 5},
        {"# TelemetryAddress = host\n", "", 7934},
        // A longer word that begins with the key matches; its rest is part of the value.
        {"TelemetryAddressExtra = host:5\n", "Extra = host", 5},
        {"TelemetryAddress = host  \r\nCPUCapture = 1", "host", 7934},
    };
    for (const Case& c : cases) {
        TelemetryConfig config = Parse(c.text);
        EXPECT_EQ(config.address, c.address) << c.text;
        EXPECT_EQ(config.port, c.port) << c.text;
        EXPECT_EQ(config.HasAddress(), *c.address != '\0') << c.text;
    }
}

TEST(TelemetryConfig, CaptureSwitches) {
    TelemetryConfig config =
        Parse("SamplerEnabled = standby\nStage3DCapture = on\nDisplayObjectCapture = yes\nCPUCapture = true\n"
              "TelemetryPassword = s3cret word \n");
    EXPECT_TRUE(config.samplerAllowed);
    EXPECT_FALSE(config.samplerOn);
    EXPECT_TRUE(config.stage3dAllowed);
    EXPECT_TRUE(config.stage3dOn);
    EXPECT_TRUE(config.displayObjectsAllowed);
    EXPECT_TRUE(config.cpuCapture);
    EXPECT_EQ(config.password, "s3cret word");

    // Values are case-sensitive.
    TelemetryConfig upper = Parse("SamplerEnabled = TRUE\nStage3DCapture = On\nCPUCapture = 2\n");
    EXPECT_FALSE(upper.samplerAllowed);
    EXPECT_FALSE(upper.stage3dAllowed);
    EXPECT_FALSE(upper.cpuCapture);
    TelemetryConfig defaults = Parse("");
    EXPECT_FALSE(defaults.HasAddress());
    EXPECT_EQ(defaults.port, TelemetryConfig::kDefaultPort);
}

// The platform's file system with its home folder in a temporary folder.
class HomeInFolder : public OSXFileSystem {
public:
    explicit HomeInFolder(const std::string& home) : m_home(home) {}
    bool GetLogLocation(int kind, ZorvelFileString* folder) override {
        if (kind != 0) return false;
        folder->SetUTF8(m_home.c_str());
        return true;
    }

private:
    std::string m_home;
};

TEST(TelemetryConfig, TheFirstReadableFileWinsEvenWithoutKeys) {
    TempFolder home;
    HomeInFolder fs(home.path());
    auto write = [&](const char* name, const char* text) { std::ofstream(home.path() + "/" + name) << text; };
    TelemetryConfig none;
    none.Load(fs);
    EXPECT_FALSE(none.HasAddress());

    write("telemetry.cfg", "TelemetryAddress = fallback:2\n");
    TelemetryConfig fallback;
    fallback.Load(fs);
    EXPECT_EQ(fallback.address, "fallback");

    write(".telemetry.cfg", "# nothing usable\n");
    TelemetryConfig first;
    first.Load(fs);
    EXPECT_FALSE(first.HasAddress());
}

}  // namespace
