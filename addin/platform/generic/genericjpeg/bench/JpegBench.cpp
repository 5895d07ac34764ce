// JPEG decode of a 1024x768 picture: ours without and with deblocking beside libjpeg decoding
// the same stream into the same 32-bit rows (djpeg's decoder without its file output).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/sobject/SBitmap.h"
#include "core/splay/SParser.h"
#include "platform/generic/genericjpeg/JpegDecoder.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> stream = [] {
        std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
                p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.02));
                p[1] = static_cast<uint8_t>((x ^ y) & 0xFF);
                p[2] = static_cast<uint8_t>(y * 255 / kHeight);
            }
        jpeg_compress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_compress(&cinfo);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &out, &size);
        cinfo.image_width = kWidth;
        cinfo.image_height = kHeight;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 75, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * kWidth * 3];
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::vector<uint8_t> bytes(out, out + size);
        free(out);
        return bytes;
    }();
    return stream;
}

void OursDecode(benchmark::State& state, uint16_t strength) {
    const auto& stream = Stream();
    SBitmap bitmap;
    for (auto _ : state) {
        SParser parser;
        parser.Attach(stream.data(), 0, static_cast<int32_t>(stream.size()));
        JpegDecoder decoder;
        JpegDecoder::Clear(&decoder);
        bool ok = JpegDecoder::Attach(&decoder, &parser) && JpegDecoder::Decode(&decoder, &bitmap, nullptr, strength);
        JpegDecoder::Destroy(&decoder);
        if (!ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bitmap.GetBits());
    }
}

// libjpeg has no deblocking: its case beside the deblocked one is the same plain decode.
void PeerDecode(benchmark::State& state, int) {
    const auto& stream = Stream();
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, stream.data(), stream.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = &pixels[static_cast<size_t>(cinfo.output_scanline) * kWidth * 4];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

BENCHMARK_CAPTURE(OursDecode, Plain, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursDecode, Deblocked, 256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, Plain, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, Deblocked, 0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms per 1024x768 decode", 1e3, "libjpeg");
    return 0;
}
