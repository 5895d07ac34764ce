#include "platform/generic/genericjpeg/JpegDecoder.h"

#include <algorithm>
#include <cstring>

#include "core/sobject/SBitmap.h"
#include "core/splay/SParser.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/genericjpeg/JpegDeblock.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp15 = 0xEF;
// The colour-transform segment opens with this five-byte identifier.
constexpr char kApp14Id[5] = {0x41, 0x64, 0x6F, 0x62, 0x65};
constexpr int32_t kApp14SegmentBytes = 12;
constexpr int32_t kApp14TransformByte = 11;
constexpr int32_t kHintSegmentBytes = 9;
constexpr int32_t kPlaneMargin = 8;
constexpr int32_t kPlanePadding = 31;
constexpr uint32_t kOpaque = 0xFF000000u;
// libjpeg's scale never goes below 1/8.
constexpr int kMaxDivisor = 8;
// libjpeg's state once a header has been read (jpegint.h's DSTATE_READY): reading it again is
// an error, and there is nothing left to read.
constexpr int kStateHeaderRead = 202;

JpegDecoder* Owner(j_common_ptr cinfo) { return static_cast<JpegDecoder*>(cinfo->client_data); }
JpegDecoder* Owner(j_decompress_ptr cinfo) { return static_cast<JpegDecoder*>(cinfo->client_data); }

// The error manager: nothing is printed; a failure jumps back to the guarded call that made it.
void ErrorExit(j_common_ptr cinfo) { longjmp(Owner(cinfo)->m_errorExit, 1); }
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }
// Called between the rows of each scan the library reads: a stream of more scans than any
// encoder writes fails here.
void MonitorProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scan <= JpegDecoder::kMaxScans) return;
    PlayerTrace("WARNING: jpeg has more than %d scans\n", JpegDecoder::kMaxScans);
    cinfo->err->msg_code = JERR_BAD_SCAN_SCRIPT;
    cinfo->err->msg_parm.i[0] = scan;
    (*cinfo->err->error_exit)(cinfo);
}

void ResetErrorManager(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    JpegDecoder* decoder = Owner(cinfo);
    SParser* parser = decoder->m_source;
    int32_t got = 0;
    if (parser != nullptr && !parser->Failed() && parser->End() > parser->Pos())
        got = parser->GetData(decoder->m_inputBuffer,
                              std::min(JpegDecoder::kInputBufferSize, parser->End() - parser->Pos()));
    decoder->m_syntheticEnd = got <= 0;
    if (got <= 0) {
        PlayerTrace("WARNING: jpeg code wanted more data but we did not have any\n");
        decoder->m_inputBuffer[0] = kMarker;
        decoder->m_inputBuffer[1] = kEndOfImage;
        got = 2;
    }
    decoder->m_sourceManager.next_input_byte = decoder->m_inputBuffer;
    decoder->m_sourceManager.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = cinfo->src;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillInputBuffer(cinfo);
        // Past the end only the end-of-image marker remains; skipping it away would ask again and
        // again for data that is not there.
        if (Owner(cinfo)->m_syntheticEnd) return;
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

// Gives the parser back what was fetched and not used, and steps over application segments
// that follow the image.
void TermSource(j_decompress_ptr cinfo) {
    JpegDecoder* decoder = Owner(cinfo);
    SParser* parser = decoder->m_source;
    if (parser == nullptr || parser->Failed() || decoder->m_syntheticEnd) return;
    const uint8_t* data = parser->Data();
    const int32_t end = parser->End();
    int32_t pos = std::max<int32_t>(0, parser->Pos() - static_cast<int32_t>(cinfo->src->bytes_in_buffer));
    bool stepped = false;
    while (end - pos >= 4 && data[pos] == kMarker && data[pos + 1] >= kApp0 && data[pos + 1] <= kApp15) {
        const int32_t length = data[pos + 2] << 8 | data[pos + 3];
        if (length < 2 || length > end - pos - 2) break;
        pos += 2 + length;
        stepped = true;
    }
    if (stepped) parser->SetPos(pos);
}

uint8_t NextByte(j_decompress_ptr cinfo) {
    jpeg_source_mgr* source = cinfo->src;
    if (source->bytes_in_buffer == 0) FillInputBuffer(cinfo);
    --source->bytes_in_buffer;
    return *source->next_input_byte++;
}

// APP14: the library's colour-transform segment, and our deblocking hint.
boolean ReadApp14(j_decompress_ptr cinfo) {
    int32_t length = NextByte(cinfo) << 8;
    length |= NextByte(cinfo);
    length -= 2;
    uint8_t data[kApp14SegmentBytes] = {};
    const int32_t wanted = std::clamp(length, 0, kApp14SegmentBytes);
    for (int32_t i = 0; i < wanted; ++i) data[i] = NextByte(cinfo);
    if (length >= kApp14SegmentBytes && std::memcmp(data, kApp14Id, sizeof kApp14Id) == 0) {
        cinfo->saw_Adobe_marker = TRUE;
        cinfo->Adobe_transform = data[kApp14TransformByte];
    }
    if (length >= kHintSegmentBytes && std::memcmp(data, JpegDecoder::kDeblockHintId, 5) == 0 && data[5] == 0 &&
        data[6] == 0) {
        JpegDecoder* decoder = Owner(cinfo);
        decoder->m_deblockHint = 1;
        decoder->m_deblockStrength = static_cast<uint16_t>(data[7] << 8 | data[8]);
    }
    if (length > wanted) SkipInputData(cinfo, length - wanted);
    return TRUE;
}

// Every library call goes through one of these: a failure lands at the setjmp, nothing with a
// destructor lives in between, and the decompressor is not called again.
int32_t Failed(JpegDecoder* decoder) {
    const int32_t code = decoder->m_errorManager.msg_code;
    decoder->m_failedCode = code > 0 ? -code : -1;
    return decoder->m_failedCode;
}

int32_t DriverFailure(JpegDecoder* decoder, int32_t code) {
    decoder->m_errorManager.msg_code = code;
    return -code;
}

int32_t CreateDecompressor(JpegDecoder* decoder) {
    if (setjmp(decoder->m_errorExit)) return Failed(decoder);
    jpeg_create_decompress(&decoder->m_decompressor);
    jpeg_set_marker_processor(&decoder->m_decompressor, JPEG_APP0 + 14, ReadApp14);
    return 0;
}

int32_t ReadHeader(JpegDecoder* decoder, bool requireImage) {
    if (decoder->m_failedCode != 0) return decoder->m_failedCode;
    // Never attached: there is no decompressor to ask.
    if (decoder->m_decompressor.mem == nullptr) return DriverFailure(decoder, JERR_BAD_STATE);
    if (decoder->m_decompressor.global_state == kStateHeaderRead) return 0;
    if (setjmp(decoder->m_errorExit)) return Failed(decoder);
    jpeg_read_header(&decoder->m_decompressor, requireImage);
    return 0;
}

int32_t StartDecompress(JpegDecoder* decoder) {
    if (decoder->m_failedCode != 0) return decoder->m_failedCode;
    if (setjmp(decoder->m_errorExit)) return Failed(decoder);
    jpeg_start_decompress(&decoder->m_decompressor);
    return 0;
}

int32_t ReadScanline(JpegDecoder* decoder, uint8_t* row) {
    if (decoder->m_failedCode != 0) return decoder->m_failedCode;
    if (setjmp(decoder->m_errorExit)) return Failed(decoder);
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&decoder->m_decompressor, rows, 1);
    return 0;
}

int32_t FinishDecompress(JpegDecoder* decoder) {
    if (decoder->m_failedCode != 0) return decoder->m_failedCode;
    if (setjmp(decoder->m_errorExit)) return Failed(decoder);
    jpeg_finish_decompress(&decoder->m_decompressor);
    return 0;
}

// Back to the start of a datastream after the driver gave up on an image; tables stay.
void AbortImage(JpegDecoder* decoder) {
    if (decoder->m_failedCode != 0) return;
    if (setjmp(decoder->m_errorExit)) {
        Failed(decoder);
        return;
    }
    jpeg_abort_decompress(&decoder->m_decompressor);
}

int32_t DestroyDecompressor(JpegDecoder* decoder) {
    if (setjmp(decoder->m_errorExit)) return Failed(decoder);
    jpeg_destroy_decompress(&decoder->m_decompressor);
    return 0;
}

// Whether the bitmap holds pixels or can have them restored (a purged bitmap without a cache
// entry, or one that has only a size, has none).
bool HasPixels(SBitmap* bitmap) {
    if (bitmap->GetWidth() <= 0 || bitmap->GetFormat() == SBitmap::kFormatSurface) return false;
    return !bitmap->IsPurged() || bitmap->m_cacheEntry != nullptr;
}

bool AllocSoft(SBitmap* bitmap, int32_t width, int32_t height) {
    const bool wasSoft = bitmap->m_softAlloc;
    bitmap->m_softAlloc = true;
    const bool ok = bitmap->AllocBits(SBitmap::kFormat32Bit, width, height);
    bitmap->m_softAlloc = wasSoft;
    return ok;
}

int32_t TableSum(const JQUANT_TBL* table) {
    if (table == nullptr) return -1;
    int32_t sum = 0;
    for (int i = 0; i < DCTSIZE2; ++i) sum += table->quantval[i];
    return sum;
}

void ConvertRow(const jpeg_decompress_struct& cinfo, const uint8_t* in, uint32_t* out, int32_t width) {
    switch (cinfo.out_color_space) {
    case JCS_GRAYSCALE:
        for (int32_t x = 0; x < width; ++x) out[x] = kOpaque | in[x] * 0x010101u;
        break;
    case JCS_RGB:
        for (int32_t x = 0; x < width; ++x, in += 3)
            out[x] = kOpaque | static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2];
        break;
    case JCS_EXT_BGRA:
        std::memcpy(out, in, static_cast<size_t>(width) * 4);
        for (int32_t x = 0; x < width; ++x) out[x] |= kOpaque;
        break;
    case JCS_CMYK:
        for (int32_t x = 0; x < width; ++x, in += 4) {
            const uint32_t k = in[3];
            uint32_t pixel = kOpaque;
            for (int c = 0; c < 3; ++c) {
                const uint32_t ck = in[c] * k;
                pixel |= ((ck + (ck >> 8) + 1) >> 8) << (16 - 8 * c);
            }
            out[x] = pixel;
        }
        break;
    default:
        ZORVEL_ASSERT_FAILED();
        std::memset(out, 0, static_cast<size_t>(width) * 4);
        break;
    }
}

// Spreads one row of interleaved samples into its planes at plane row y + 8, the edge samples
// repeated into the margins.
void SplitRow(const uint8_t* in, int32_t components, int32_t width, int32_t y, uint8_t* planes, int32_t stride,
              int64_t planeBytes) {
    for (int32_t c = 0; c < components; ++c) {
        uint8_t* row = planes + c * planeBytes + static_cast<int64_t>(y + kPlaneMargin) * stride;
        for (int32_t x = 0; x < width; ++x) row[kPlaneMargin + x] = in[x * components + c];
        std::memset(row, row[kPlaneMargin], kPlaneMargin);
        std::memset(row + kPlaneMargin + width, row[kPlaneMargin + width - 1],
                    static_cast<size_t>(stride - kPlaneMargin - width));
    }
}

void PadPlaneRows(uint8_t* planes, int32_t components, int32_t stride, int32_t rows, int32_t height,
                  int64_t planeBytes) {
    for (int32_t c = 0; c < components; ++c) {
        uint8_t* plane = planes + c * planeBytes;
        for (int32_t y = 0; y < kPlaneMargin; ++y)
            std::memcpy(plane + static_cast<int64_t>(y) * stride, plane + static_cast<int64_t>(kPlaneMargin) * stride,
                        static_cast<size_t>(stride));
        for (int32_t y = height + kPlaneMargin; y < rows; ++y)
            std::memcpy(plane + static_cast<int64_t>(y) * stride,
                        plane + static_cast<int64_t>(height + kPlaneMargin - 1) * stride, static_cast<size_t>(stride));
    }
}

}  // namespace

void JpegDecoder::Clear(JpegDecoder* decoder) { std::memset(static_cast<void*>(decoder), 0, sizeof *decoder); }

bool JpegDecoder::Attach(JpegDecoder* decoder, SParser* parser, bool* badHuffman) {
    if (badHuffman != nullptr) *badHuffman = false;
    if (decoder->m_source != nullptr) ZORVEL_ASSERT_FAILED();
    // Attached twice: the first decompressor goes, or its memory would be lost.
    if (decoder->m_decompressor.mem != nullptr) DestroyDecompressor(decoder);
    jpeg_error_mgr* errors = &decoder->m_errorManager;
    std::memset(errors, 0, sizeof *errors);
    errors->error_exit = ErrorExit;
    errors->emit_message = EmitMessage;
    errors->output_message = OutputMessage;
    errors->format_message = FormatMessage;
    errors->reset_error_mgr = ResetErrorManager;
    decoder->m_decompressor.err = errors;
    decoder->m_decompressor.client_data = decoder;
    decoder->m_failedCode = 0;
    if (CreateDecompressor(decoder) != 0) return false;
    std::memset(&decoder->m_progress, 0, sizeof decoder->m_progress);
    decoder->m_progress.progress_monitor = MonitorProgress;
    decoder->m_decompressor.progress = &decoder->m_progress;
    jpeg_source_mgr* source = &decoder->m_sourceManager;
    source->next_input_byte = nullptr;
    source->bytes_in_buffer = 0;
    source->init_source = InitSource;
    source->fill_input_buffer = FillInputBuffer;
    source->skip_input_data = SkipInputData;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = TermSource;
    decoder->m_decompressor.src = source;
    decoder->m_source = parser;
    if (ReadHeader(decoder, false) == 0) return true;
    if (badHuffman != nullptr && errors->msg_code == JERR_BAD_HUFF_TABLE) *badHuffman = true;
    return false;
}

void JpegDecoder::SetSource(JpegDecoder* decoder, SParser* parser) {
    if (decoder->m_source == nullptr) ZORVEL_ASSERT_FAILED();
    decoder->m_source = parser;
    decoder->m_sourceManager.next_input_byte = nullptr;
    decoder->m_sourceManager.bytes_in_buffer = 0;
    decoder->m_syntheticEnd = 0;
}

bool JpegDecoder::ReadSize(JpegDecoder* decoder, SBitmap* bitmap) {
    if (ReadHeader(decoder, true) != 0) return false;
    const jpeg_decompress_struct& cinfo = decoder->m_decompressor;
    // The description without pixels: a header's size costs no memory until the image decodes.
    if (bitmap != nullptr)
        (void)bitmap->SetPurgedSize(SBitmap::kFormat32Bit, static_cast<int32_t>(cinfo.image_width),
                                    static_cast<int32_t>(cinfo.image_height));
    return true;
}

int JpegDecoder::Width(JpegDecoder* decoder) {
    if (decoder->m_source == nullptr) ZORVEL_ASSERT_FAILED();
    return static_cast<int>(decoder->m_decompressor.image_width);
}

int JpegDecoder::Height(JpegDecoder* decoder) {
    if (decoder->m_source == nullptr) ZORVEL_ASSERT_FAILED();
    return static_cast<int>(decoder->m_decompressor.image_height);
}

bool JpegDecoder::Decode(JpegDecoder* decoder, SBitmap* bitmap, bool* flag, uint16_t strength, int divisor) {
    if (flag != nullptr) *flag = false;
    if (decoder->m_source == nullptr) ZORVEL_ASSERT_FAILED();
    if (divisor < 1) {
        ZORVEL_ASSERT_FAILED();
        divisor = 1;
    }
    if (bitmap == nullptr || ReadHeader(decoder, true) != 0) return false;
    // Opaque again only once every pixel is written.
    bitmap->m_allOpaque = false;
    jpeg_decompress_struct& cinfo = decoder->m_decompressor;
    cinfo.scale_num = 8;
    cinfo.scale_denom = 8 * static_cast<unsigned>(std::min(divisor, kMaxDivisor));

    if (!decoder->m_deblockHint) decoder->m_deblockStrength = kUnitStrength;
    uint32_t effective = decoder->m_deblockStrength;
    if (strength != 0) effective = std::min<uint32_t>(strength * effective / kUnitStrength, UINT16_MAX);
    decoder->m_effectiveStrength = static_cast<uint16_t>(effective);
    const bool deblock = strength != 0 || (decoder->m_deblockHint && decoder->m_deblockStrength != 0);
    const bool planar = deblock && (cinfo.jpeg_color_space == JCS_GRAYSCALE || cinfo.jpeg_color_space == JCS_YCbCr);
    if (planar)
        cinfo.out_color_space = cinfo.jpeg_color_space;
    else if (cinfo.out_color_space == JCS_RGB)
        cinfo.out_color_space = JCS_EXT_BGRA;
    if (StartDecompress(decoder) != 0) return false;

    const auto width = static_cast<int32_t>(std::min<JDIMENSION>(cinfo.output_width, INT32_MAX));
    const auto height = static_cast<int32_t>(std::min<JDIMENSION>(cinfo.output_height, INT32_MAX));
    if (cinfo.output_width > kMaxDimension || cinfo.output_height > kMaxDimension) {
        AbortImage(decoder);
        DriverFailure(decoder, JERR_IMAGE_TOO_BIG);
        return false;
    }
    if (!HasPixels(bitmap) && !AllocSoft(bitmap, width, height)) {
        AbortImage(decoder);
        DriverFailure(decoder, JERR_OUT_OF_MEMORY);
        return false;
    }
    // A bitmap given with pixels must have the output's size; where it does not, only what fits
    // is written.
    const bool sameSize =
        bitmap->GetFormat() == SBitmap::kFormat32Bit && bitmap->GetWidth() == width && bitmap->GetHeight() == height;
    if (!sameSize) ZORVEL_ASSERT_FAILED();
    const int32_t rowBytes = bitmap->GetRowBytes();
    const int32_t copyWidth = bitmap->GetFormat() == SBitmap::kFormat32Bit ? std::min(width, rowBytes / 4) : 0;
    const int32_t copyRows = std::min(height, bitmap->GetHeight());

    const int32_t components = cinfo.output_components;
    const int32_t stride = (width + kPlanePadding) & ~7;
    const int32_t planeRows = (height + kPlanePadding) & ~7;
    const int64_t planeBytes = static_cast<int64_t>(stride) * planeRows;
    const bool direct = !planar && cinfo.out_color_space == JCS_EXT_BGRA && sameSize;
    uint8_t* planes = nullptr;
    uint8_t* rowBuffer = nullptr;
    bool haveMemory = true;
    if (planar) {
        const auto bytes = static_cast<size_t>(planeBytes * components);
        planes = static_cast<uint8_t*>(zvm::systemAlloc(bytes, zvm::kSystemAllocMayFail));
        rowBuffer = static_cast<uint8_t*>(zvm::systemAlloc(bytes, zvm::kSystemAllocZero | zvm::kSystemAllocMayFail));
        haveMemory = planes != nullptr && rowBuffer != nullptr;
    } else if (!direct) {
        rowBuffer = static_cast<uint8_t*>(
            zvm::systemAlloc(static_cast<size_t>(width) * static_cast<size_t>(components), zvm::kSystemAllocMayFail));
        haveMemory = rowBuffer != nullptr;
    }
    bitmap->LockBits(false);
    uint8_t* pixels = bitmap->LockedBits();
    if (!haveMemory || pixels == nullptr) {
        bitmap->UnlockBits();
        bitmap->PurgeBits();
        zvm::systemFree(planes);
        zvm::systemFree(rowBuffer);
        AbortImage(decoder);
        DriverFailure(decoder, JERR_OUT_OF_MEMORY);
        return false;
    }

    while (cinfo.output_scanline < cinfo.output_height) {
        const auto y = static_cast<int32_t>(cinfo.output_scanline);
        uint8_t* target = direct ? pixels + static_cast<int64_t>(y) * rowBytes : rowBuffer;
        if (ReadScanline(decoder, target) != 0) {
            bitmap->UnlockBits();
            bitmap->PurgeBits();
            zvm::systemFree(planes);
            zvm::systemFree(rowBuffer);
            return false;
        }
        if (direct) continue;
        if (planar)
            SplitRow(rowBuffer, components, width, y, planes, stride, planeBytes);
        else if (y < copyRows)
            ConvertRow(cinfo, rowBuffer, reinterpret_cast<uint32_t*>(pixels + static_cast<int64_t>(y) * rowBytes),
                       copyWidth);
    }
    if (direct) {
        // libjpeg's alpha filler is already 0xFF.
    } else if (planar) {
        PadPlaneRows(planes, components, stride, planeRows, height, planeBytes);
        int32_t threshold0 = 0;
        int32_t threshold1 = 0;
        JpegDeblockThresholds(TableSum(cinfo.quant_tbl_ptrs[0]), TableSum(cinfo.quant_tbl_ptrs[1]),
                              decoder->m_effectiveStrength, &threshold0, &threshold1);
        for (int32_t c = 0; c < components; ++c)
            JpegDeblockPlane(stride, stride / 8, planeRows / 8, planes + c * planeBytes, rowBuffer,
                             c == 0 ? threshold0 : threshold1);
        JpegPlanesToPixels(planes, components, stride, planeBytes, pixels, rowBytes, copyWidth, copyRows);
    }
    // Every row and column written, each pixel with alpha 255.
    bitmap->m_allOpaque = sameSize;
    bitmap->UnlockBits();
    zvm::systemFree(planes);
    zvm::systemFree(rowBuffer);
    FinishDecompress(decoder);
    return true;
}

void JpegDecoder::Destroy(JpegDecoder* decoder) {
    if (decoder->m_decompressor.mem != nullptr) DestroyDecompressor(decoder);
    decoder->m_source = nullptr;
}
