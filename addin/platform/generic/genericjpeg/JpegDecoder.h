#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

class SBitmap;
class SParser;

// A JPEG decoder over the bytes of a tag parser, on libjpeg. Created zeroed (Clear) in the
// caller's storage; every library failure comes back as false with the negated message code in
// the error manager's last code, never as a jump out of the caller.
struct JpegDecoder {
    static constexpr int32_t kInputBufferSize = 512;
    static constexpr uint32_t kMaxDimension = 65500;
    // The deblocking hint: an APP14 segment starting with this word and two zero bytes, then the
    // strength (8.8 fixed point, big-endian).
    static constexpr char kDeblockHintId[6] = "ZDBLK";
    static constexpr uint16_t kUnitStrength = 256;
    // The most scans a progressive image may have: as many as libjpeg's own encoder takes in a
    // scan script (its default progression writes 10). Each scan walks the whole image, so empty
    // scans past this would only take time; the decode fails with JERR_BAD_SCAN_SCRIPT.
    static constexpr int kMaxScans = 100;

    jpeg_decompress_struct m_decompressor;
    jpeg_error_mgr m_errorManager;
    jpeg_source_mgr m_sourceManager;
    jpeg_progress_mgr m_progress;
    SParser* m_source;
    uint8_t m_inputBuffer[kInputBufferSize];
    // Filled while a header is read (the library has no such fields); the last hint read wins.
    uint8_t m_deblockHint;
    uint16_t m_deblockStrength;
    // The strength the last decode used: the hint's (or 1.0) scaled by the caller's.
    uint16_t m_effectiveStrength;
    // The last fill of the input buffer found no data and gave an end-of-image marker instead.
    uint8_t m_syntheticEnd;
    // Where a failing library call returns to; a failed decompressor is not driven again.
    jmp_buf m_errorExit;
    int32_t m_failedCode;

    static void Clear(JpegDecoder* decoder);
    static bool Attach(JpegDecoder* decoder, SParser* parser, bool* badHuffman = nullptr);
    static void SetSource(JpegDecoder* decoder, SParser* parser);
    static bool ReadSize(JpegDecoder* decoder, SBitmap* bitmap);
    static int Width(JpegDecoder* decoder);
    static int Height(JpegDecoder* decoder);
    static bool Decode(JpegDecoder* decoder, SBitmap* bitmap, bool* flag = nullptr, uint16_t strength = 0,
                       int divisor = 1);
    static void Destroy(JpegDecoder* decoder);

    // The last message code of the library or the driver (a warning's too), negated.
    static int32_t LastMessageCode(const JpegDecoder* decoder) { return -decoder->m_errorManager.msg_code; }
};
