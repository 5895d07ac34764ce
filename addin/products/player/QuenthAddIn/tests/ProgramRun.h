#pragma once
// What the program's tests share: the built program, its test movie, the frames a headless run
// wrote (read back with cairo) and their checksums as a stage canvas holds its pixels.
#include <cairo.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace addinrun {

// The program's per-user folders (settings and data) under home, and no display: a run in this
// process touches nothing of the user's.
inline void UseOwnHome(const std::filesystem::path& home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    unsetenv("DISPLAY");
}

inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The frequency of a stretch of samples from its rising zero crossings.
inline double Frequency(const int16_t* samples, size_t count) {
    size_t first = 0;
    size_t last = 0;
    int crossings = 0;
    for (size_t i = 1; i < count; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * 44100.0 / static_cast<double>(last - first) : 0;
}

// The left channel of a recording of 16-bit stereo frames (parec's raw output).
inline std::vector<int16_t> ReadLeftSamples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> left;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int16_t sample;
        std::memcpy(&sample, bytes.data() + i, 2);
        left.push_back(sample);
    }
    return left;
}

inline std::string Program() { return VELNORQUENTHADDIN_PROGRAM; }
// Mesa's software driver, which draws the window's GL compositor on the test server.
inline constexpr const char* kMesaDriver = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";

// This process's environment with DISPLAY pointing at the given display, for the program. The
// window draws through Mesa's driver, which GLX unloads as the display closes: the blocks that
// driver never frees would then be reported as the program's leaks. Loaded from the start, the
// driver stays to the end and its blocks stay reachable.
inline std::vector<std::string> ProgramEnvironment(const std::string& display) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("LD_PRELOAD=", 0) != 0) environment.push_back(text);
    }
    environment.push_back("DISPLAY=" + display);
    if (::access(kMesaDriver, R_OK) == 0) environment.push_back(std::string("LD_PRELOAD=") + kMesaDriver);
    return environment;
}

// NAME=value in place of any earlier value (the first entry is the one a program reads).
inline void SetEnvironmentVariable(std::vector<std::string>* environment, const std::string& name,
                                   const std::string& value) {
    for (std::string& entry : *environment)
        if (entry.rfind(name + "=", 0) == 0) {
            entry = name + "=" + value;
            return;
        }
    environment->push_back(name + "=" + value);
}

// The same for a program that shows GTK's panels and menus: GTK keeps allocations of its own to
// the end, and the accessibility bus is not there.
inline std::vector<std::string> GtkProgramEnvironment(const std::string& display) {
    std::vector<std::string> environment = ProgramEnvironment(display);
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    environment.push_back("NO_AT_BRIDGE=1");
    return environment;
}

inline std::string KeyToneMovie() { return std::string(ADDIN_TEST_DATA) + "/keytone.dwz"; }
inline std::string RecordingMovie() { return std::string(ADDIN_TEST_DATA) + "/recording.dwz"; }
inline std::string StageCaptureMovie() { return std::string(ADDIN_TEST_DATA) + "/stagecapture.dwz"; }

// The movie's stage, in pixels, and its colours.
constexpr int32_t kStageSize = 80;
constexpr uint32_t kGround = 0x2040C0;
constexpr uint32_t kMark = 0xE02020;

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};

inline Image ReadPng(const std::string& path) {
    Image image;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        const uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x)
                image.pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x]);
    }
    cairo_surface_destroy(surface);
    return image;
}

// Adler-32 over each row of B, G, R, A bytes, as the capture sums the stage canvas.
inline uint32_t CanvasChecksum(const Image& image) {
    uLong sum = adler32(0, nullptr, 0);
    for (int32_t y = 0; y < image.height; ++y) {
        std::vector<uint8_t> row;
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
            row.insert(row.end(), {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
                                   static_cast<uint8_t>(p >> 24)});
        }
        sum = adler32(sum, row.data(), static_cast<uInt>(row.size()));
    }
    return static_cast<uint32_t>(sum);
}

struct FrameLine {
    std::string path;
    uint32_t checksum = 0;
};

// The "frame PATH checksum HEX" lines of a headless run's output.
inline std::vector<FrameLine> FrameLines(const std::string& output) {
    std::vector<FrameLine> frames;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("frame ", 0) != 0) continue;
        const size_t at = line.rfind(" checksum ");
        if (at == std::string::npos) continue;
        frames.push_back(
            FrameLine{line.substr(6, at - 6), static_cast<uint32_t>(std::stoul(line.substr(at + 10), nullptr, 16))});
    }
    return frames;
}

}  // namespace addinrun
