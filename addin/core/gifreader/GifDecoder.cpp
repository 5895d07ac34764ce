#include "core/gifreader/GifDecoder.h"

#include <algorithm>
#include <cstring>

#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kGraphicControlBytes = 4;
constexpr uint8_t kTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint8_t kTransparentFlag = 0x01;
constexpr int32_t kMaxCodeWidth = 12;
// A minimum code size from 12 up leaves no room in the table (and 2 to the size would overflow).
constexpr int32_t kMaxMinimumCodeSize = 11;
constexpr uint32_t kOpaque = 0xFF000000u;

uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

GifDecoder::GifDecoder(const uint8_t* data, uint32_t length, SBitmap* bitmap)
    : m_length(length), m_data(data), m_bitmap(bitmap),
      m_work(static_cast<Workspace*>(zvm::systemAlloc(sizeof(Workspace), zvm::kSystemAllocZero))) {}

GifDecoder::~GifDecoder() { zvm::systemFree(m_work); }

bool GifDecoder::Read(uint8_t* out, uint32_t count) {
    if (m_data == nullptr || count > m_length - std::min(m_pos, m_length)) return false;
    std::memcpy(out, m_data + m_pos, count);
    m_pos += count;
    return true;
}

bool GifDecoder::ReadColorTable(ColorTable* table, uint16_t entries) {
    std::memset(table, 0, sizeof *table);
    uint8_t rgb[3 * kTableEntries];
    if (!Read(rgb, 3u * entries)) return false;
    table->count = entries;
    for (uint32_t i = 0; i < entries; ++i)
        table->entries[i] = kOpaque | static_cast<uint32_t>(rgb[3 * i]) << 16 |
                            static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return true;
}

bool GifDecoder::ReadHeader() {
    uint8_t header[13];
    if (!Read(header, sizeof header)) return false;
    if (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0) return false;
    m_screenWidth = Little16(header + 6);
    m_screenHeight = Little16(header + 8);
    const uint8_t flags = header[10];
    m_background = header[11];
    m_globalTableSize = static_cast<uint16_t>(2 << (flags & 7));
    if ((flags & kTableFlag) != 0 && !ReadColorTable(&m_globalTable, m_globalTableSize)) return false;
    return true;
}

bool GifDecoder::SkipSubBlocks() {
    for (;;) {
        uint8_t length = 0;
        if (!Read(&length, 1)) return false;
        if (length == 0) return true;
        if (length > m_length - m_pos) return false;
        m_pos += length;
    }
}

bool GifDecoder::Decode() {
    for (;;) {
        uint8_t introducer = 0;
        if (!Read(&introducer, 1)) return false;
        if (introducer == kExtension) {
            uint8_t label = 0;
            if (!Read(&label, 1)) return false;
            if (label == kGraphicControl) {
                uint8_t length = 0;
                uint8_t control[kGraphicControlBytes];
                if (!Read(&length, 1) || length != kGraphicControlBytes || !Read(control, sizeof control)) return false;
                if ((control[0] & kTransparentFlag) != 0) m_transparentIndex = control[3];
            }
            if (!SkipSubBlocks()) return false;
        } else if (introducer == kImageDescriptor) {
            uint8_t descriptor[9];
            if (!Read(descriptor, sizeof descriptor)) return false;
            m_left = Little16(descriptor);
            m_top = Little16(descriptor + 2);
            m_imageWidth = Little16(descriptor + 4);
            m_imageHeight = Little16(descriptor + 6);
            const uint8_t flags = descriptor[8];
            if ((flags & kTableFlag) == 0) return DecodeImage(m_globalTable, m_globalTableSize, flags & kInterlaceFlag);
            ColorTable local;
            const auto size = static_cast<uint16_t>(2 << (flags & 7));
            if (!ReadColorTable(&local, size)) return false;
            return DecodeImage(local, size, flags & kInterlaceFlag);
        } else {
            return false;
        }
    }
}

int32_t GifDecoder::NextCode(int32_t width) {
    Workspace& w = *m_work;
    int32_t code = 0;
    for (int32_t got = 0; got < width;) {
        if (w.bitsLeft == 0) {
            uint8_t length = 0;
            if (!Read(&length, 1)) return kOutOfData;
            if (length == 0) return kEndOfBlocks;
            if (!Read(w.block, length)) return kOutOfData;
            w.bitPosition = 0;
            w.bitsLeft = static_cast<uint16_t>(length * 8);
        }
        const int32_t inByte = w.bitPosition % 8;
        const int32_t take = std::min({width - got, static_cast<int32_t>(w.bitsLeft), 8 - inByte});
        code |= ((w.block[w.bitPosition / 8] >> inByte) & ((1 << take) - 1)) << got;
        got += take;
        w.bitPosition = static_cast<uint16_t>(w.bitPosition + take);
        w.bitsLeft = static_cast<uint16_t>(w.bitsLeft - take);
    }
    return code;
}

bool GifDecoder::DecodeImage(const ColorTable& table, uint16_t tableSize, bool interlaced) {
    uint8_t* pixels = nullptr;
    int32_t rowBytes = 0;
    int32_t limitX = 0;
    int32_t limitY = 0;
    if (m_bitmap != nullptr) {
        const bool hasPixels = m_bitmap->GetWidth() > 0 && m_bitmap->GetFormat() != SBitmap::kFormatSurface &&
                               (!m_bitmap->IsPurged() || m_bitmap->m_cacheEntry != nullptr);
        if (!hasPixels) {
            ColorTable colors = table;
            if (m_transparentIndex >= 0) colors.entries[m_transparentIndex] = 0;
            const bool wasSoft = m_bitmap->m_softAlloc;
            m_bitmap->m_softAlloc = true;
            if (m_bitmap->AllocBits(SBitmap::kFormat8BitIndexed, m_screenWidth, m_screenHeight) &&
                m_bitmap->GetColorTable() != nullptr)
                std::memcpy(m_bitmap->GetColorTable(), &colors, sizeof colors);
            m_bitmap->m_softAlloc = wasSoft;
            m_bitmap->m_hasTransparency = m_transparentIndex >= 0;
        }
        m_bitmap->LockBits(false);
        pixels = m_bitmap->LockedBits();
        // A bitmap given with pixels is written only where it is 8-bit and as large as the screen.
        if (pixels != nullptr && m_bitmap->GetFormat() == SBitmap::kFormat8BitIndexed) {
            rowBytes = m_bitmap->GetRowBytes();
            limitX = std::min<int32_t>(m_screenWidth, m_bitmap->GetWidth());
            limitY = std::min<int32_t>(m_screenHeight, m_bitmap->GetHeight());
            for (int32_t y = 0; y < limitY; ++y)
                std::memset(pixels + static_cast<int64_t>(y) * rowBytes, m_background, limitX);
        }
    }

    bool ok = false;
    Workspace& w = *m_work;
    uint8_t minimumCodeSize = 0;
    if (!Read(&minimumCodeSize, 1) || minimumCodeSize > kMaxMinimumCodeSize) {
        ZORVEL_ASSERT_FAILED();
        if (m_bitmap != nullptr) m_bitmap->UnlockBits();
        return false;
    }
    const int32_t clearCode = 1 << minimumCodeSize;
    const int32_t endCode = clearCode + 1;
    int32_t width = minimumCodeSize + 1;
    int32_t nextCode = clearCode + 2;
    int32_t previous = -1;  // none, or a clear code just read
    const uint8_t mask = static_cast<uint8_t>(tableSize - 1);
    int32_t x = 0;
    int32_t y = 0;
    int32_t pass = 1;
    w.bitsLeft = 0;
    for (;;) {
        const int32_t code = NextCode(width);
        if (code == kEndOfBlocks) {
            ok = true;
            break;
        }
        if (code == kOutOfData) {
            ZORVEL_ASSERT_FAILED();
            break;
        }
        if (code == clearCode) {
            width = minimumCodeSize + 1;
            nextCode = clearCode + 2;
            previous = -1;
            continue;
        }
        if (code == endCode) {
            int32_t rest = 0;
            while ((rest = NextCode(width)) >= 0) {
            }
            ok = rest == kEndOfBlocks;
            if (!ok) ZORVEL_ASSERT_FAILED();
            break;
        }
        // The string, last character first, on the stack; stack[0] keeps the previous string's
        // first character for a code that is not in the table yet.
        int32_t depth = 1;
        int32_t current = code;
        if (code >= nextCode) {
            if (previous < 0) {
                ZORVEL_ASSERT_FAILED();
                break;
            }
            w.stack[depth++] = w.stack[0];
            current = previous;
        }
        bool broken = false;
        while (current >= clearCode) {
            if (current >= kMaxCodes || depth >= kMaxCodes) {
                ZORVEL_ASSERT_FAILED();
                broken = true;
                break;
            }
            w.stack[depth++] = w.suffix[current];
            current = w.prefix[current];
        }
        if (broken) break;
        if (depth > kMaxCodes) {
            ZORVEL_ASSERT_FAILED();
            break;
        }
        const auto first = static_cast<uint8_t>(current);
        w.stack[depth++] = first;
        if (previous >= 0) {
            if (nextCode >= kMaxCodes) {
                ZORVEL_ASSERT_FAILED();
                break;
            }
            w.prefix[nextCode] = static_cast<uint16_t>(previous);
            w.suffix[nextCode] = first;
            ++nextCode;
            if (nextCode == 1 << width && width < kMaxCodeWidth) ++width;
        }
        w.stack[0] = first;
        previous = code;
        while (depth > 1) {
            const uint8_t index = w.stack[--depth] & mask;
            const auto px = static_cast<uint16_t>(m_left + x);
            const auto py = static_cast<uint16_t>(m_top + y);
            if (rowBytes > 0 && px < limitX && py < limitY) pixels[static_cast<int64_t>(py) * rowBytes + px] = index;
            if (++x < m_imageWidth) continue;
            x = 0;
            if (!interlaced) {
                ++y;
                continue;
            }
            static constexpr int32_t kStep[5] = {0, 8, 8, 4, 2};
            static constexpr int32_t kNextStart[5] = {0, 4, 2, 1, 0};
            y += kStep[pass];
            if (y >= m_imageHeight && pass < 4) y = kNextStart[pass++];
        }
    }
    if (m_bitmap != nullptr) {
        // Opaque when the whole bitmap was written and every index names an opaque colour: fills
        // of it may then hide what lies below.
        const uint8_t* colors = m_bitmap->GetColorTable();
        bool opaque =
            rowBytes > 0 && colors != nullptr && limitX == m_bitmap->GetWidth() && limitY == m_bitmap->GetHeight();
        for (int32_t row = 0; row < limitY && opaque; ++row) {
            const uint8_t* line = pixels + static_cast<int64_t>(row) * rowBytes;
            for (int32_t column = 0; column < limitX && opaque; ++column)
                opaque = colors[SBitmap::kColorTableHeader + 4 * line[column] + 3] == 0xFF;
        }
        m_bitmap->m_allOpaque = opaque;
        m_bitmap->UnlockBits();
    }
    return ok;
}
