#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modules/text/Skelv.h"

struct SkelvFallbackTable;
struct SkelvFont;
struct SkelvFontCache;

// The host side of the text library for the whole process: the allocation callbacks over the
// VM's fixed-size allocator, the system-font cache, the built-in fallback font and the busy token
// that serialises use of the library.
class SkelvSupport {
public:
    static constexpr int kOptionCount = 4;
    // Script error numbers for library error codes.
    static constexpr int kOutOfMemoryError = 1000;
    static constexpr int kTextEngineError = 2161;

    SkelvSupport();
    ~SkelvSupport();
    SkelvSupport(const SkelvSupport&) = delete;
    SkelvSupport& operator=(const SkelvSupport&) = delete;

    SkelvHostOps* hostOps() { return &m_ops; }
    SkelvFontCache* fontCache() const { return m_fontCache; }
    SkelvError constructionError() const { return m_error; }

    // The installed font of a UTF-16 name and style, looked up once (misses too); null when none.
    SkelvFont* FindSystemFont(const uint16_t* name, int32_t nameLength, bool bold, bool italic);
    // The built-in fallback font, made on first use; null with the error set when it cannot be.
    SkelvFont* GetBuiltinFont(SkelvError* error);
    // The installed fonts tried, in the built-in order, for a character an element's font lacks
    // (opened by name through FindSystemFont); null when the table could not be made.
    SkelvFallbackTable* fallbackTable() const { return m_fallbackTable; }
    // The provider the fallback table opens its names through.
    struct FallbackFonts;
    // The font of a movie's embedded font file, made once for each distinct file from a copy of
    // its bytes (the movie may go first) and kept as long as the support; null with the error set
    // when the bytes are no font.
    SkelvFont* GetEmbeddedFont(const uint8_t* bytes, uint64_t length, SkelvError* error);
    // A memory-status change: at status 0 the cached font data is released, unless the library is busy.
    void MemoryStatusChanged(int newStatus);

    // The busy token. With dontWait a busy token gives false at once; otherwise the call waits.
    bool Acquire(bool dontWait);
    void Release(bool* acquired);

    // 0 for success; an out-of-memory code (class 1) gives 1000, any other 2161.
    static int ScriptErrorFor(SkelvError code);

private:
    SkelvHostOps m_ops;
    SkelvError m_error = 0;
    SkelvFontCache* m_fontCache = nullptr;
    std::unique_ptr<FallbackFonts> m_fallbackFonts;
    SkelvFallbackTable* m_fallbackTable = nullptr;
    SkelvFontStream* m_builtinStream = nullptr;
    SkelvFont* m_builtinFont = nullptr;
    struct EmbeddedFont {
        std::vector<uint8_t> bytes;
        SkelvFontStream* stream = nullptr;
        SkelvFont* font = nullptr;
    };
    std::vector<std::unique_ptr<EmbeddedFont>> m_embeddedFonts;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_busy = false;
};

// Offsets along a rotated line: quarter turns 1 to 3.
void RotateOffset(int32_t x, int32_t y, int rotation, int32_t dx, int32_t dy, int32_t* outX, int32_t* outY);

// The text of a layout dump: indented lines and values in the library's 1/2048 units.
class LayoutDumpWriter {
public:
    explicit LayoutDumpWriter(int depth) : m_depth(depth) {}
    void WriteIndented(const std::string& text);
    void Write(const std::string& text) { m_out += text; }
    // The attribute name and the value: a sign, the integer part, "." and 11 fraction digits.
    void WriteFixed(const char* name, int32_t value);
    void WriteBool(const char* name, bool value);
    void WriteRotation(const char* name, int rotation);
    void Deeper() { ++m_depth; }
    void Shallower() { --m_depth; }
    const std::string& text() const { return m_out; }

private:
    std::string m_out;
    int m_depth;
};
