#pragma once
// Stage snapshots for automated tests of movies: after a frame has been drawn the capture takes
// the stage canvas, checksums it (zlib's Adler-32 over each row, top row first) and, when it
// changed or was forced, writes it as a PNG file "<base>_<count>.png" into the output folder.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

class MemoryCanvas;

class StageCapture {
public:
    struct Shot {
        // The written file's full path; empty when no base is set or the file could not be written.
        std::string path;
        uint32_t checksum = 0;
    };

    // The folder the files go to; made (0700) when missing.
    void SetOutputFolder(std::string folder) { m_folder = std::move(folder); }
    // A base of ASCII letters, digits, space, "-", "." and "_" without ".." is kept, any other
    // becomes empty (no file is written then, checksums are still reported); the count restarts.
    // False when the base was refused.
    bool SetFileNameBase(const std::string& base);
    // Whether the base is one SetFileNameBase keeps.
    static bool IsValidFileNameBase(const std::string& base);
    const std::string& FileNameBase() const { return m_base; }
    // "next": the next frame that looks different; "current": the next frame whatever it shows;
    // "multiple": every frame that looks different until Cancel. Other texts change nothing.
    void Capture(const std::string& type);
    void Cancel();
    bool IsWaiting() const { return m_pending || m_multiple; }
    int32_t Count() const { return m_count; }

    // The frame hook: true when the canvas was captured into `shot`.
    bool OnFrameDrawn(const MemoryCanvas& canvas, Shot* shot);

    // The checksum of a canvas's pixels as they lie in memory.
    static uint32_t Checksum(const MemoryCanvas& canvas);
    // The canvas as a PNG file's bytes: RGBA, 8 bits, each pixel's R, G, B and 255.
    static std::vector<uint8_t> EncodePng(const MemoryCanvas& canvas);
    // Writes the PNG of the canvas into folder/name whole; the full path, or empty on failure.
    static std::string WritePng(const std::string& folder, const std::string& name, const MemoryCanvas& canvas);

private:
    std::string m_folder;
    std::string m_base;
    int32_t m_count = 0;
    uint32_t m_lastChecksum = 0;
    bool m_pending = false;
    bool m_multiple = false;
    bool m_force = false;
};
