// JPEG XR decoding and encoding of a 512x512 picture beside the reference tools (their times
// include starting the program and reading and writing the files), and the decoding of a codestream
// of eight tile rows on 1 to 8 threads, one handle per row.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "benchreport/CommandTimer.h"
#include "benchreport/RatioReporter.h"
#include "core/jpegxr/JxrContainer.h"
#include "core/jpegxr/JxrImage.h"

namespace {

constexpr int kSize = 512;

struct Files {
    std::string dir, pnm, spatial, tiled;
    std::vector<uint8_t> picture;  // RGB
    std::vector<uint8_t> spatialBytes, tiledBytes;
    bool ok = false;
};

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Files& Prepared() {
    static Files f = [] {
        Files out;
        char pattern[] = "/tmp/jxrbench.XXXXXX";
        if (!mkdtemp(pattern)) return out;
        out.dir = pattern;
        out.pnm = out.dir + "/in.pnm";
        out.spatial = out.dir + "/spatial.jxr";
        out.tiled = out.dir + "/tiled.jxr";
        out.picture.resize(static_cast<size_t>(kSize) * kSize * 3);
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++)
                for (int c = 0; c < 3; c++)
                    out.picture[(static_cast<size_t>(y) * kSize + x) * 3 + c] = static_cast<uint8_t>(
                        127.5 + 127 * std::sin(x * 0.02 * (c + 1)) * std::cos(y * 0.015 * (3 - c)) + ((x ^ y) & 7));
        FILE* f = fopen(out.pnm.c_str(), "wb");
        if (!f) return out;
        fprintf(f, "P6\n%d %d\n255\n", kSize, kSize);
        fwrite(out.picture.data(), 1, out.picture.size(), f);
        fclose(f);
        std::string common = " -c 9 -f -l 0 -q 10 -d 3 >/dev/null 2>&1";
        if (std::system(("JxrEncApp -i " + out.pnm + " -o " + out.spatial + common).c_str()) != 0 ||
            std::system(("JxrEncApp -i " + out.pnm + " -o " + out.tiled + common + " -U 8 1").c_str()) != 0)
            return out;
        out.spatialBytes = Slurp(out.spatial);
        out.tiledBytes = Slurp(out.tiled);
        out.ok = !out.spatialBytes.empty() && !out.tiledBytes.empty();
        return out;
    }();
    return f;
}

void Sink(JxrImage* image, int, int, const int32_t* block) { *static_cast<int64_t*>(image->UserData()) += block[0]; }

// Decodes image 0 of a container, all tile rows or one.
int32_t DecodeFile(const std::vector<uint8_t>& file, int tileRow, int64_t* sum) {
    JxrContainer* c = JxrContainer::Create();
    int32_t status = c->Parse(file.data(), static_cast<int32_t>(file.size()));
    if (status == 0) {
        JxrImage* image = JxrImage::CreateForDecode();
        image->SetUserData(sum);
        image->SetBlockOutput(Sink);
        image->ConfigureFromContainer(c->PixelFormatIndex(0), c->Width(0), c->Height(0), c->AlphaOffset(0), 0, 0, 0);
        image->SelectTileRow(tileRow);
        status = image->Decode(file.data() + c->ImageOffset(0), static_cast<int32_t>(c->ImageByteCount(0)), 0);
        JxrImage::Destroy(image);
    }
    JxrContainer::Destroy(c);
    return status;
}

void OursDecode(benchmark::State& state) {
    const Files& f = Prepared();
    if (!f.ok) {
        state.SkipWithError("JxrEncApp did not make the input");
        return;
    }
    int64_t sum = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (DecodeFile(f.spatialBytes, -1, &sum) != 0) state.SkipWithError("decode failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(OursDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

void PeerDecode(benchmark::State& state) {
    const Files& f = Prepared();
    if (!f.ok) {
        state.SkipWithError("JxrEncApp did not make the input");
        return;
    }
    for (auto _ : state) {
        double seconds = benchreport::secondsToRun({"/usr/bin/JxrDecApp", "-i", f.spatial, "-o", f.dir + "/out.pnm"});
        if (seconds < 0) {
            state.SkipWithError("JxrDecApp failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(PeerDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

void FillBlock(JxrImage* image, int column, int row, int32_t* block) {
    const auto* picture = static_cast<const uint8_t*>(image->UserData());
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            for (int c = 0; c < 3; c++)
                block[(y * 16 + x) * 3 + c] =
                    picture[((static_cast<size_t>(row) * 16 + y) * kSize + column * 16 + x) * 3 + c];
}

void OursEncode(benchmark::State& state) {
    const Files& f = Prepared();
    size_t bytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        JxrContainer* c = JxrContainer::Create();
        c->BeginFile();
        c->AddImage();
        c->SetPixelFormat(1);
        c->SetSize(kSize, kSize);
        c->SetSeparateAlpha(0);
        JxrWindow window = {};
        JxrImage* image = JxrImage::CreateForEncode(kSize, kSize, &window);
        image->SetInternalColorFormat(kJxrYuv444, 3);
        image->SetOutputColorFormat(kJxrRgb);
        image->SetOutputBitDepth(kJxrBd8);
        image->SetHardTiling(1);
        image->SetProfile(111);
        image->SetLevel(255);
        image->SetLongWord(1);
        image->SetUniformQuantizer(10);
        c->WriteDirectory();
        image->SetBlockInput(FillBlock);
        image->SetUserData(const_cast<uint8_t*>(f.picture.data()));
        if (image->Encode(c) != 0 || c->FinishImage() != 0) state.SkipWithError("encode failed");
        bytes = static_cast<size_t>(c->Stream().Length());
        JxrImage::Destroy(image);
        JxrContainer::Destroy(c);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(OursEncode)->UseManualTime()->Unit(benchmark::kMillisecond);

void PeerEncode(benchmark::State& state) {
    const Files& f = Prepared();
    if (!f.ok) {
        state.SkipWithError("JxrEncApp did not make the input");
        return;
    }
    for (auto _ : state) {
        double seconds = benchreport::secondsToRun({"/usr/bin/JxrEncApp", "-i", f.pnm, "-o", f.dir + "/peer.jxr", "-c",
                                                    "9", "-f", "-l", "0", "-q", "10", "-d", "3"});
        if (seconds < 0) {
            state.SkipWithError("JxrEncApp failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(PeerEncode)->UseManualTime()->Unit(benchmark::kMillisecond);

// Eight tile rows shared among the threads, one fresh handle per row as the texture loader does.
void TileRowThreads(benchmark::State& state) {
    const Files& f = Prepared();
    if (!f.ok) {
        state.SkipWithError("JxrEncApp did not make the input");
        return;
    }
    int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++)
            pool.emplace_back([&] {
                int64_t sum = 0;
                for (int row = next++; row < 8; row = next++)
                    if (DecodeFile(f.tiledBytes, row, &sum) != 0) failures++;
            });
        for (std::thread& t : pool) t.join();
        if (failures) state.SkipWithError("tile row decode failed");
    }
}
BENCHMARK(TileRowThreads)->DenseRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "JxrDecApp / JxrEncApp");
    const Files& f = Prepared();
    if (!f.dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(f.dir, ignored);
    }
    return 0;
}
