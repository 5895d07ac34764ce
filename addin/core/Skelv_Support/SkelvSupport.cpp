#include "core/Skelv_Support/SkelvSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "modules/text/SkelvFallback.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvSystemFont.h"
#include "vm/memory/FixedMalloc.h"

namespace {

constexpr SkelvError kErrorClassMask = 0xFF;
constexpr SkelvError kOutOfMemoryClass = 1;
constexpr int32_t kFixedUnits = 2048;
constexpr uint64_t kFractionScale = 48828125;  // 10^11 / 2048

zvm::FixedMalloc* Allocator() { return zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kObjectSlice); }

void* HostAlloc(SkelvHostOps*, uint64_t size) {
    zvm::FixedMalloc* fixed = Allocator();
    if (fixed == nullptr || size > SIZE_MAX / 2) return nullptr;
    return fixed->alloc(static_cast<size_t>(size != 0 ? size : 1), zvm::FixedMalloc::kMayFail);
}

void HostFree(SkelvHostOps*, void* block) {
    if (block == nullptr) return;
    if (zvm::FixedMalloc* fixed = Allocator()) fixed->free(block);
}

void* HostRealloc(SkelvHostOps* ops, void* block, uint64_t size) {
    void* fresh = HostAlloc(ops, size);
    if (fresh == nullptr) return nullptr;
    if (block != nullptr) {
        size_t old = Allocator()->sizeOf(block);
        std::memcpy(fresh, block, std::min<size_t>(old, static_cast<size_t>(size)));
        HostFree(ops, block);
    }
    return fresh;
}

int32_t HostGetOption(SkelvHostOps*, int32_t index) { return index >= 0 && index < SkelvSupport::kOptionCount ? 1 : 0; }

}  // namespace

struct SkelvSupport::FallbackFonts {
    SkelvFallbackProvider provider;
    SkelvSupport* support;
};

namespace {

void* OpenFallbackFont(SkelvFallbackProvider* provider, SkelvHostOps*, SkelvError*, const SkelvFontName* name,
                       const SkelvFontRequest* request) {
    if (name == nullptr) return nullptr;
    auto* fonts = reinterpret_cast<SkelvSupport::FallbackFonts*>(provider);
    const bool bold = request != nullptr && request->bold != 0;
    const bool italic = request != nullptr && request->italic != 0;
    return fonts->support->FindSystemFont(name->name, name->length, bold, italic);
}

}  // namespace

SkelvSupport::SkelvSupport() : m_ops{HostAlloc, HostRealloc, HostFree, HostGetOption} {
    m_fontCache = SkelvFontCache_Create(&m_ops, &m_error);
    m_fallbackFonts = std::make_unique<FallbackFonts>(FallbackFonts{{&OpenFallbackFont}, this});
    SkelvError error = 0;
    m_fallbackTable = SkelvFallbackTable_Create(&m_ops, &error, &m_fallbackFonts->provider);
    if (m_fallbackTable != nullptr) SkelvFallbackTable_FillDefaults(m_fallbackTable);
}

SkelvSupport::~SkelvSupport() {
    // The table holds names only; the fonts it opened are the cache's.
    if (m_fallbackTable != nullptr) SkelvFallbackTable_Destroy(m_fallbackTable, nullptr);
    for (const auto& embedded : m_embeddedFonts) {
        SkelvFont_Destroy(embedded->font);
        if (embedded->stream->Destroy != nullptr) embedded->stream->Destroy(embedded->stream);
    }
    if (m_fontCache != nullptr) SkelvFontCache_Destroy(m_fontCache);
    if (m_builtinFont != nullptr) SkelvFont_Destroy(m_builtinFont);
    if (m_builtinStream != nullptr && m_builtinStream->Destroy != nullptr) m_builtinStream->Destroy(m_builtinStream);
}

SkelvFont* SkelvSupport::FindSystemFont(const uint16_t* name, int32_t nameLength, bool bold, bool italic) {
    if (m_fontCache == nullptr) return nullptr;
    SkelvError error = 0;
    SkelvFontRequest request{name, nameLength, bold ? 1 : 0, italic ? 1 : 0};
    return SkelvFontCache_Lookup(&error, m_fontCache, &request);
}

SkelvFont* SkelvSupport::GetBuiltinFont(SkelvError* error) {
    if (m_builtinFont != nullptr) return m_builtinFont;
    if (m_builtinStream == nullptr) m_builtinStream = SkelvMemoryStream_CreateBuiltin(&m_ops, error);
    if (m_builtinStream == nullptr) return nullptr;
    m_builtinFont = SkelvFont_Create(&m_ops, error, m_builtinStream, 0);
    return m_builtinFont;
}

SkelvFont* SkelvSupport::GetEmbeddedFont(const uint8_t* bytes, uint64_t length, SkelvError* error) {
    if (bytes == nullptr || length == 0) return nullptr;
    for (const auto& embedded : m_embeddedFonts)
        if (embedded->bytes.size() == length && std::memcmp(embedded->bytes.data(), bytes, length) == 0)
            return embedded->font;
    auto made = std::make_unique<EmbeddedFont>();
    made->bytes.assign(bytes, bytes + length);
    uint32_t faces = 0;
    made->stream = SkelvMemoryStream_Create(&m_ops, error, made->bytes.data(), length, 0, &faces);
    if (made->stream == nullptr) return nullptr;
    made->font = SkelvFont_Create(&m_ops, error, made->stream, 0);
    if (made->font == nullptr) {
        if (made->stream->Destroy != nullptr) made->stream->Destroy(made->stream);
        return nullptr;
    }
    m_embeddedFonts.push_back(std::move(made));
    return m_embeddedFonts.back()->font;
}

void SkelvSupport::MemoryStatusChanged(int newStatus) {
    if (newStatus != 0) return;
    bool acquired = Acquire(true);
    if (!acquired) return;
    if (m_fontCache != nullptr) SkelvFontCache_Purge(m_fontCache);
    Release(&acquired);
}

bool SkelvSupport::Acquire(bool dontWait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_busy && dontWait) return false;
    m_released.wait(lock, [this] { return !m_busy; });
    m_busy = true;
    return true;
}

void SkelvSupport::Release(bool* acquired) {
    if (acquired == nullptr || !*acquired) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = false;
    }
    m_released.notify_one();
    *acquired = false;
}

int SkelvSupport::ScriptErrorFor(SkelvError code) {
    if (code == 0) return 0;
    return (code & kErrorClassMask) == kOutOfMemoryClass ? kOutOfMemoryError : kTextEngineError;
}

void RotateOffset(int32_t x, int32_t y, int rotation, int32_t dx, int32_t dy, int32_t* outX, int32_t* outY) {
    switch (rotation) {
    case 1: *outX = x - dy, *outY = y + dx; break;
    case 2: *outX = x - dx, *outY = y - dy; break;
    case 3: *outX = x + dy, *outY = y - dx; break;
    default: *outX = x + dx, *outY = y + dy; break;
    }
}

void LayoutDumpWriter::WriteIndented(const std::string& text) {
    m_out.append(static_cast<size_t>(m_depth > 0 ? m_depth : 0) * 2, ' ');
    m_out += text;
}

void LayoutDumpWriter::WriteFixed(const char* name, int32_t value) {
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%s%lld.%011llu", name, value < 0 ? "-" : "",
                  static_cast<long long>(magnitude / kFixedUnits),
                  static_cast<unsigned long long>(static_cast<uint64_t>(magnitude % kFixedUnits) * kFractionScale));
    m_out += buffer;
}

void LayoutDumpWriter::WriteBool(const char* name, bool value) {
    m_out += name;
    m_out += value ? 'y' : 'n';
}

void LayoutDumpWriter::WriteRotation(const char* name, int rotation) {
    m_out += name;
    m_out += std::to_string(rotation >= 1 && rotation <= 3 ? 360 - 90 * rotation : 0);
}
