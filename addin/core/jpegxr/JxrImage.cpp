#include "core/jpegxr/JxrImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/jpegxr/JxrCodec.h"
#include "core/jpegxr/JxrPixelFormat.h"

JxrImage* JxrImage::CreateForDecode() {
    void* memory = calloc(1, sizeof(JxrImage));
    if (!memory) return nullptr;
    return new (memory) JxrImage();
}

JxrImage* JxrImage::CreateForEncode(uint32_t width, uint32_t height, JxrWindow* window) {
    if (width == 0 || height == 0 || !window) return nullptr;
    if (window->given) {
        if ((static_cast<uint64_t>(window->left) + width + window->right) % 16 != 0 ||
            (static_cast<uint64_t>(window->top) + height + window->bottom) % 16 != 0)
            return nullptr;
    } else {
        window->top = 0;
        window->left = 0;
        window->bottom = static_cast<uint8_t>((16 - height % 16) % 16);
        window->right = static_cast<uint8_t>((16 - width % 16) % 16);
    }
    uint64_t extendedWidth = static_cast<uint64_t>(window->left) + width + window->right;
    uint64_t extendedHeight = static_cast<uint64_t>(window->top) + height + window->bottom;
    if (extendedWidth > UINT32_MAX || extendedHeight > UINT32_MAX) return nullptr;
    JxrImage* image = CreateForDecode();
    if (!image) return nullptr;
    image->m_widthMinus1 = width - 1;
    image->m_heightMinus1 = height - 1;
    image->m_extendedWidth = static_cast<uint32_t>(extendedWidth);
    image->m_extendedHeight = static_cast<uint32_t>(extendedHeight);
    image->m_marginTop = window->top;
    image->m_marginLeft = window->left;
    image->m_marginBottom = window->bottom;
    image->m_marginRight = window->right;
    image->m_quant.lpCount = 1;
    image->m_quant.hpCount = 1;
    image->m_planeFlags |= 0x02 | 0x08 | 0x20;
    return image;
}

JxrImage::~JxrImage() {
    JxrFreePlaneState(this);
    if (m_tileArraysOwned) {
        free(m_tileWidths);
        free(m_tileHeights);
    }
    free(m_index);
}

void JxrImage::Destroy(JxrImage* image) {
    if (!image) return;
    if (image->m_alphaPlane) {
        JxrImage* alpha = image->m_alphaPlane;
        // The alpha handle shares the tile arrays and the index table of its primary.
        alpha->m_tileArraysOwned = false;
        alpha->m_index = nullptr;
        alpha->~JxrImage();
        free(alpha);
    }
    image->~JxrImage();
    free(image);
}

void JxrImage::SelectTileRow(int32_t row) {
    if (m_status < 0) return;
    if (row < -1 || row >= kMaxTiles || (m_tileRows > 0 && row >= static_cast<int32_t>(m_tileRows))) {
        Fail(kJxrRange);
        return;
    }
    m_selectedTileRow = row;
}

void JxrImage::ConfigureFromContainer(int pixelFormatIndex, uint32_t width, uint32_t height, uint32_t alphaOffset,
                                      int imageBandPresence, int alphaBandPresence, int separateAlphaCodestream) {
    if (m_status < 0) return;
    if (pixelFormatIndex < 0 || pixelFormatIndex >= kJxrPixelFormatCount) {
        Fail(kJxrMalformed);
        return;
    }
    const JxrPixelFormat& row = JxrPixelFormatTable[pixelFormatIndex <= 2 ? 0 : pixelFormatIndex];
    m_containerWidth = width;
    m_containerHeight = height;
    m_separateAlpha = alphaOffset != 0;
    m_formatAlpha = row.alpha;
    m_formatBitDepth = row.bitDepth;
    m_formatColor = row.colorFormat;
    m_formatChannels = row.channels;
    m_imageBands = static_cast<uint8_t>(imageBandPresence);
    m_alphaBands = static_cast<uint8_t>(alphaBandPresence);
    m_decodesSeparateAlpha = separateAlphaCodestream != 0;
    m_configured = true;
}

void JxrImage::SetInternalColorFormat(int format, int channels) {
    if (m_status < 0) return;
    m_internalColorFormat = static_cast<uint8_t>(format);
    if (format == kJxrYOnly)
        m_channels = 1;
    else if (format >= kJxrYuv420 && format <= kJxrYuv444)
        m_channels = 3;
    else if (format == kJxrCmyk)
        m_channels = 4;
    else
        m_channels = static_cast<uint8_t>(channels);
}

void JxrImage::SetOutputColorFormat(int format) {
    if (m_status < 0) return;
    m_externalColorFormat = format;
    if (format >= 1 && format <= 8)
        m_header3 = static_cast<uint8_t>(m_header3 | (format << 4));
    else if (format > 8)
        fprintf(stderr, "Unsupported external color format (%d)! \n", format);
}

void JxrImage::SetOutputBitDepth(int code) {
    if (m_status < 0) return;
    m_header3 = static_cast<uint8_t>((m_header3 & 0xF0) | (code & 0xF));
}

void JxrImage::SetBandsPresent(int code) {
    if (m_status < 0) return;
    m_bandsPresent = static_cast<uint8_t>(code);
}

static void SetFlag(JxrImage* image, uint8_t* byte, int flag, uint8_t bit) {
    if (image->m_status < 0) return;
    if (flag < 0 || flag > 1) {
        image->Fail(kJxrMalformed);
        return;
    }
    *byte = static_cast<uint8_t>(flag ? (*byte | bit) : (*byte & ~bit));
}

void JxrImage::SetFrequencyMode(int flag) {
    SetFlag(this, &m_header1, flag, 0x40);
    if (m_status == 0 && flag) m_header1 |= 0x04;
}

void JxrImage::SetIndexTable(int flag) { SetFlag(this, &m_header1, flag, 0x04); }

void JxrImage::SetTiling(int flag) {
    SetFlag(this, &m_header1, flag, 0x80);
    if (m_status == 0 && flag) m_header1 |= 0x04;
}

void JxrImage::SetTileColumns(uint32_t n) {
    if (m_status < 0) return;
    if (n < 1 || n > kMaxTiles) {
        Fail(kJxrMalformed);
        return;
    }
    m_tileColumns = n;
    if (n > 1) SetTiling(1);
}

void JxrImage::SetTileRows(uint32_t n) {
    if (m_status < 0) return;
    if (n < 1 || n > kMaxTiles) {
        Fail(kJxrMalformed);
        return;
    }
    m_tileRows = n;
    if (n > 1) SetTiling(1);
}

static void FillTileSizes(uint32_t* array, uint32_t count, uint32_t macroblocks) {
    if (array[0] != 0 || count == 0) return;
    uint32_t each = macroblocks / count;
    uint32_t start = 0;
    for (uint32_t i = 0; i < count; i++) {
        array[i] = i + 1 < count ? each : macroblocks - each * (count - 1);
        array[count + i] = start;
        start += array[i];
    }
}

void JxrImage::SetTileWidths(uint32_t* array) {
    if (m_status < 0) return;
    if (!array) {
        Fail(kJxrMalformed);
        return;
    }
    FillTileSizes(array, m_tileColumns ? m_tileColumns : 1, m_extendedWidth / 16);
    m_tileWidths = array;
    m_tileArraysOwned = false;
}

void JxrImage::SetTileHeights(uint32_t* array) {
    if (m_status < 0) return;
    if (!array) {
        Fail(kJxrMalformed);
        return;
    }
    FillTileSizes(array, m_tileRows ? m_tileRows : 1, m_extendedHeight / 16);
    m_tileHeights = array;
    m_tileArraysOwned = false;
}

void JxrImage::SetOverlapMode(int mode) {
    if (m_status < 0) return;
    if (mode < 0 || mode > 3) {
        Fail(kJxrMalformed);
        return;
    }
    m_header1 = static_cast<uint8_t>((m_header1 & ~3) | mode);
}

void JxrImage::SetTrimFlexBits(int n) {
    if (m_status < 0) return;
    if (n < 0 || n > 15) {
        Fail(kJxrMalformed);
        return;
    }
    m_trimFlexBits = static_cast<uint8_t>(n);
}

void JxrImage::SetAlphaPlane(int flag) { SetFlag(this, &m_header2, flag, 0x01); }
void JxrImage::SetLongWord(int flag) { SetFlag(this, &m_header2, flag, 0x40); }

void JxrImage::SetProfile(int p) {
    if (m_status < 0) return;
    if (p < 0 || p >= 256) {
        Fail(kJxrMalformed);
        return;
    }
    m_profile = static_cast<uint8_t>(p);
}

void JxrImage::SetLevel(int l) {
    if (m_status < 0) return;
    if (l < 0 || l >= 256) {
        Fail(kJxrMalformed);
        return;
    }
    m_level = static_cast<uint8_t>(l);
}

static void ApplyQuantizers(JxrImage* image, const uint8_t q[16], int mode, bool anyNonzero) {
    for (int c = 0; c < 16; c++) {
        image->m_quant.dc[c] = q[c];
        image->m_quant.lp[0][c] = q[c];
        image->m_quant.hp[0][c] = q[c];
    }
    image->m_dcMode = image->m_lpMode = image->m_hpMode = mode;
    image->m_quant.lpCount = 1;
    image->m_quant.hpCount = 1;
    image->m_planeFlags = static_cast<uint8_t>((image->m_planeFlags | 0x02 | 0x08 | 0x20) & ~(0x01 | 0x04 | 0x10));
    if (anyNonzero || image->m_bandsPresent != 0) image->m_planeFlags |= 1;
}

void JxrImage::SetUniformQuantizer(int q) {
    if (m_status < 0) return;
    uint8_t all[16];
    memset(all, q, sizeof all);
    ApplyQuantizers(this, all, kJxrQuantUniform, q != 0);
}

void JxrImage::SetChannelQuantizers(const uint8_t q[16]) {
    if (m_status < 0) return;
    bool any = false;
    for (int c = 0; c < 16; c++) any = any || q[c] != 0;
    ApplyQuantizers(this, q, m_channels == 1 ? kJxrQuantUniform : kJxrQuantIndependent, any);
}

void JxrImage::SetLosslessQuantizers() {
    if (m_status < 0) return;
    const uint8_t zero[16] = {};
    SetChannelQuantizers(zero);
    if (m_channels == 3)
        m_dcMode = m_lpMode = m_hpMode = kJxrQuantSeparate;
    else if (m_channels == 1)
        m_dcMode = m_lpMode = m_hpMode = kJxrQuantUniform;
}

uint32_t JxrImage::TileWidth(uint32_t i) const {
    uint32_t count = m_tileColumns ? m_tileColumns : 1;
    if (i > count || !m_tileWidths) return i == 0 ? m_extendedWidth / 16 : 0;
    if (i < count) return m_tileWidths[i];
    return i == 0 ? m_extendedWidth / 16 : m_extendedWidth / 16 - m_tileWidths[count + i - 1];
}

uint32_t JxrImage::TileHeight(uint32_t i) const {
    uint32_t count = m_tileRows ? m_tileRows : 1;
    if (i > count || !m_tileHeights) return i == 0 ? m_extendedHeight / 16 : 0;
    if (i < count) return m_tileHeights[i];
    return i == 0 ? m_extendedHeight / 16 : m_extendedHeight / 16 - m_tileHeights[count + i - 1];
}
