// A 2048 x 2048 Quartex texture decoded on the calling thread beside the reference tools that decode
// its parts (their times include starting the programs and writing their output files):
// - Rgb: one JPEG XR level (24bppBGR) decoded to 32-bit pixels, beside JxrDecApp on the same image;
// - PackedDxt: two levels of packed DXT1 (LZMA index fields, 5:6:5 end-point images) rebuilt into
//   DXT1 blocks, beside `xz -d --format=raw` of the index fields and JxrDecApp of the end points.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchreport/CommandTimer.h"
#include "benchreport/RatioReporter.h"
#include "core/quartex/QuartexTextureDecoder.h"

namespace {

constexpr int kLog2Size = 11, kSize = 1 << kLog2Size;

using Bytes = std::vector<uint8_t>;

Bytes Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Spill(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A smooth picture with some texture, as a PPM file.
bool WritePicture(const std::string& path, int width, int height) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[size_t(x) * 3 + c] = uint8_t(
                    127.5 + 120 * std::sin(x * 0.004 * (c + 1)) * std::cos(y * 0.003 * (3 - c)) + ((x ^ y) & 7));
        fwrite(row.data(), 1, row.size(), f);
    }
    return fclose(f) == 0;
}

void AppendChunk(std::string* body, const Bytes& chunk) {
    for (int i = 3; i >= 0; --i) *body += char((chunk.size() >> (8 * i)) & 0xFF);
    body->append(chunk.begin(), chunk.end());
}

// A version 1 container with its chunks in order.
Bytes Container(uint8_t format, int levels, const std::vector<Bytes>& chunks) {
    std::string body;
    body += char(format);
    body += char(kLog2Size);
    body += char(kLog2Size);
    body += char(levels);
    for (const Bytes& chunk : chunks) AppendChunk(&body, chunk);
    std::string out = std::string("QRX") + std::string(3, '\0') + char(0xFF) + char(1);
    for (int i = 3; i >= 0; --i) out += char((body.size() >> (8 * i)) & 0xFF);
    out += body;
    return Bytes(out.begin(), out.end());
}

struct Files {
    std::string dir;
    std::string rgbImage;                             // the Rgb texture's JPEG XR image
    std::vector<std::string> indexFields, endImages;  // the packed texture's, per level
    Bytes rgb, packed;
    bool ok = false;
};

const Files& Prepared() {
    static Files f = [] {
        Files out;
        char pattern[] = "/tmp/quartexbench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return out;
        out.dir = pattern;
        const std::string picture = out.dir + "/picture.ppm";
        out.rgbImage = out.dir + "/rgb.jxr";
        if (!WritePicture(picture, kSize, kSize) ||
            !Run("JxrEncApp -i " + picture + " -o " + out.rgbImage + " -c 0 -q 4"))
            return out;
        out.rgb = Container(kQuartexRGB, 1, {Slurp(out.rgbImage)});
        // Packed DXT1, two levels (a side above 1024 needs them): index fields that xz packs, and
        // end points (bw x 2bh) coded losslessly by JxrEncApp; PVRTC and ETC1 absent.
        std::vector<Bytes> chunks;
        for (int level = 0; level < 2; ++level) {
            const int blocks = (kSize >> level) / 4;
            Bytes indices(size_t(blocks) * blocks * 4);
            for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t((i * 7 / 5) ^ (i >> 9));
            const std::string field = out.dir + "/index" + std::to_string(level);
            const std::string ends = out.dir + "/ends" + std::to_string(level);
            if (!Spill(field, indices) ||
                !Run("xz --format=raw --lzma1=lc=3,lp=0,pb=2,dict=1MiB --suffix=.xz -k -f " + field) ||
                !WritePicture(ends + ".ppm", blocks, 2 * blocks) ||
                !Run("JxrEncApp -i " + ends + ".ppm -o " + ends + ".jxr -c 30 -q 1"))
                return out;
            const Bytes packedField = Slurp(field + ".xz");
            Bytes chunk = {0x5d, 0x00, 0x00, 0x10, 0x00};
            chunk.insert(chunk.end(), packedField.begin(), packedField.end());
            chunks.push_back(chunk);
            chunks.push_back(Slurp(ends + ".jxr"));
            for (int absent = 0; absent < 6; ++absent) chunks.push_back({});
            out.indexFields.push_back(field + ".xz");
            out.endImages.push_back(ends + ".jxr");
        }
        out.packed = Container(kQuartexCompressed, 2, chunks);
        out.ok = out.rgb.size() > 64 && out.packed.size() > 64;
        return out;
    }();
    return f;
}

void Ours(benchmark::State& state, const Bytes& file, int target) {
    const Files& f = Prepared();
    if (!f.ok) {
        state.SkipWithError("JxrEncApp or xz did not make the input");
        return;
    }
    QuartexTextureDecoder decoder(file.data(), file.size(), false, nullptr);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!decoder.Decode(target)) state.SkipWithError(decoder.error().c_str());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kSize) * kSize * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void OursRgb(benchmark::State& state) { Ours(state, Prepared().rgb, kQuartexTargetDecoded); }
BENCHMARK(OursRgb)->UseManualTime()->Unit(benchmark::kMillisecond);

void OursPackedDxt(benchmark::State& state) { Ours(state, Prepared().packed, kQuartexTargetDXT); }
BENCHMARK(OursPackedDxt)->UseManualTime()->Unit(benchmark::kMillisecond);

// The programs, one after the other; a negative time when one failed.
double RunAll(const std::vector<std::vector<std::string>>& commands) {
    double total = 0;
    for (const auto& command : commands) {
        const double seconds = benchreport::secondsToRun(command);
        if (seconds < 0) return -1;
        total += seconds;
    }
    return total;
}

void Peer(benchmark::State& state, const std::vector<std::vector<std::string>>& commands) {
    if (!Prepared().ok) {
        state.SkipWithError("JxrEncApp or xz did not make the input");
        return;
    }
    for (auto _ : state) {
        const double seconds = RunAll(commands);
        if (seconds < 0) {
            state.SkipWithError("a reference tool failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void PeerRgb(benchmark::State& state) {
    const Files& f = Prepared();
    Peer(state, {{"/usr/bin/JxrDecApp", "-i", f.rgbImage, "-o", f.dir + "/rgb.bmp"}});
}
BENCHMARK(PeerRgb)->UseManualTime()->Unit(benchmark::kMillisecond);

void PeerPackedDxt(benchmark::State& state) {
    const Files& f = Prepared();
    std::vector<std::vector<std::string>> commands;
    for (size_t level = 0; level < f.indexFields.size(); ++level) {
        commands.push_back({"/usr/bin/xz", "-d", "--format=raw", "--lzma1=lc=3,lp=0,pb=2,dict=1MiB", "--suffix=.xz",
                            "-k", "-f", f.indexFields[level]});
        commands.push_back({"/usr/bin/JxrDecApp", "-i", f.endImages[level], "-o", f.dir + "/ends.bmp"});
    }
    Peer(state, commands);
}
BENCHMARK(PeerPackedDxt)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "JxrDecApp / xz -d with JxrDecApp");
    const Files& f = Prepared();
    if (!f.dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(f.dir, ignored);
    }
    return 0;
}
