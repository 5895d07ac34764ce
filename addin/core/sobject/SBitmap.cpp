#include "core/sobject/SBitmap.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/PlayerTrace.h"

void CrashOnCorruption() {
    PlayerTrace("Heap corruption: a guarded value disagrees with its check copy\n");
    std::abort();
}

uint64_t GuardCookie() {
    static uint64_t cookie = [] {
        uint64_t value = 0x9E3779B97F4A7C15ull;
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            uint64_t random = 0;
            if (read(fd, &random, sizeof random) == static_cast<ssize_t>(sizeof random)) value ^= random;
            close(fd);
        }
        return value;
    }();
    return cookie;
}

SBitmap::~SBitmap() {
    FreeBits();
    if (m_holder != nullptr) m_holder->bitmap = nullptr;
}

int32_t SBitmap::BitsPerPixel(uint32_t format) {
    static constexpr int32_t kBits[] = {1, 2, 4, 8, 16, 32, 0};
    return format <= kFormatSurface ? kBits[format] : -1;
}

bool SBitmap::AllocStorage() {
    int64_t bytes = static_cast<int64_t>(GetRowBytes()) * GetHeight();
    uint8_t* bits = bytes > 0 ? static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1)) : nullptr;
    uint8_t* table = nullptr;
    if (bits != nullptr && GetFormat() == kFormat8BitIndexed) {
        table = static_cast<uint8_t*>(std::calloc(kColorTableBytes, 1));
        if (table == nullptr) {
            std::free(bits);
            bits = nullptr;
        }
    }
    if (bits == nullptr) {
        // Without the soft flag running out is the allocator's abort.
        if (!m_softAlloc && bytes > 0) std::abort();
        return false;
    }
    m_bits.Set(bits);
    m_colorTable = table;
    return true;
}

bool SBitmap::AllocBits(uint32_t format, int32_t width, int32_t height) {
    FreeBits();
    int32_t bpp = BitsPerPixel(format);
    if (bpp < 0 || width <= 0 || height <= 0) return false;
    // Rows are whole 32-bit words.
    int64_t rowBytes = ((static_cast<int64_t>(width) * bpp + 31) / 32) * 4;
    if (rowBytes > INT32_MAX || rowBytes * height > INT32_MAX) return false;
    m_format.Set(format);
    m_width.Set(width);
    m_height.Set(height);
    m_rowBytes.Set(static_cast<int32_t>(rowBytes));
    m_purged = false;
    if (format == kFormatSurface) return true;
    return AllocStorage();
}

void SBitmap::FreeBits() {
    std::free(m_bits.Get());
    std::free(m_colorTable);
    m_bits.Set(nullptr);
    m_colorTable = nullptr;
    m_lockedBits = nullptr;
}

void SBitmap::PurgeBits() {
    if (GetFormat() == kFormatSurface || m_bits.Get() == nullptr) return;
    FreeBits();
    m_purged = true;
}

bool SBitmap::EnsureBits() {
    if (GetFormat() == kFormatSurface || m_bits.Get() != nullptr) return true;
    if (!m_purged || m_cacheEntry == nullptr) return false;
    bool wasSoft = m_softAlloc;
    m_softAlloc = true;
    bool ok = AllocStorage();
    m_softAlloc = wasSoft;
    if (ok && !m_cacheEntry->RestoreBits(this)) {
        FreeBits();
        ok = false;
    }
    if (ok) m_purged = false;
    return ok;
}

uint8_t* SBitmap::GetBits() {
    if (GetFormat() != kFormatSurface && !EnsureBits()) ZORVEL_ASSERT_FAILED();
    return m_bits.Get();
}

void SBitmap::LockBits(bool clearFlagByte) {
    if (m_isView || GetFormat() == kFormatSurface) return;
    if (clearFlagByte) m_lockFlagByte = 0;
    if (++m_lockCount > 1) return;
    if (!EnsureBits()) {
        PlayerTrace(
            "Warning: failed to restore bitmap.  This could be from the bitmap being corrupt or missing or we're out "
            "of memory.\n");
        m_lockedBits = nullptr;
        return;
    }
    m_lockedBits = m_bits.Get();
}

void SBitmap::UnlockBits() {
    if (m_isView || GetFormat() == kFormatSurface) return;
    if (m_lockCount <= 0) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (--m_lockCount == 0) m_lockedBits = nullptr;
}

SBitmapHolder* SBitmap::AcquireHolder() {
    if (m_holder == nullptr) {
        m_holder = new SBitmapHolder;
        m_holder->bitmap = this;
    }
    ++m_holder->count;
    return m_holder;
}

void SBitmapHolder::Release(SBitmapHolder* holder, bool /*unused*/) {
    SBitmap* bitmap = holder->bitmap;
    if (bitmap != nullptr && bitmap->m_holder != holder) ZORVEL_ASSERT_FAILED();
    if (--holder->count <= 0) {
        if (bitmap != nullptr && bitmap->m_holder == holder) bitmap->m_holder = nullptr;
        delete holder;
        if (bitmap != nullptr) bitmap->Release();
        return;
    }
    if (holder->count == 1 && bitmap != nullptr && bitmap->m_purgeWhenUnused) bitmap->PurgeBits();
}
