// A movie of one million samples: reading its tables and handing out every sample, beside
// ffprobe listing the same packets. Ours reports its peak heap; ffprobe its peak resident size.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "mediasdk/demux/isobox/MP4BoxParser.h"
#include "mediasdk/demux/isobox/testing/MemoryByteSource.h"

using namespace mediasdk;

extern char** environ;

namespace {

// Heap use of this process, for the reader's peak.
std::atomic<int64_t> g_heapNow{0};
std::atomic<int64_t> g_heapPeak{0};

constexpr uint32_t kSamples = 1000000;
constexpr uint32_t kSamplesPerChunk = 10;
constexpr uint32_t kSampleSize = 8;

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void putType(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

Bytes box(const char* type, const Bytes& payload, bool full = false) {
    Bytes b;
    put32(b, uint32_t(8 + (full ? 4 : 0) + payload.size()));
    putType(b, type);
    if (full) put32(b, 0);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

uint32_t sampleSize(uint32_t i) { return kSampleSize + i % 3; }

// ftyp, moov (one AAC track of kSamples samples), mdat of zero bytes: a faststart file.
Bytes millionSampleMovie() {
    const uint32_t chunks = kSamples / kSamplesPerChunk;
    Bytes ftyp;
    putType(ftyp, "isom"), put32(ftyp, 0x200), putType(ftyp, "isom"), putType(ftyp, "mp41");
    ftyp = box("ftyp", ftyp);

    Bytes mvhd(96, 0);
    mvhd[10] = 0x03, mvhd[11] = 0xE8;             // timescale 1000
    mvhd[17] = 1, mvhd[20] = 1;                   // rate and volume 1.0
    mvhd[33] = 1, mvhd[49] = 1, mvhd[64] = 0x40;  // matrix
    mvhd[95] = 2;                                 // next track_ID
    Bytes tkhd(80, 0);
    tkhd[11] = 1;                                 // track_ID
    tkhd[37] = 1, tkhd[53] = 1, tkhd[68] = 0x40;  // matrix
    Bytes mdhd;
    put32(mdhd, 0), put32(mdhd, 0), put32(mdhd, 44100), put32(mdhd, kSamples * 1024), put16(mdhd, 0x55C4),
        put16(mdhd, 0);
    Bytes hdlr;
    put32(hdlr, 0), putType(hdlr, "soun"), hdlr.resize(hdlr.size() + 13, 0);
    // ES descriptor, decoder config (AAC), decoder info 0x12 0x10 (LC, 44.1 kHz, stereo), SL.
    const Bytes esds = {3,    25, 0, 1, 0,    4, 17, 0x40, 0x15, 0,    0, 0, 0, 1,
                        0xF4, 0,  0, 1, 0xF4, 0, 5,  2,    0x12, 0x10, 6, 1, 2};
    Bytes entry(28, 0);
    entry[7] = 1;                        // data_reference_index
    entry[17] = 2, entry[19] = 16;       // channels, sample size
    entry[24] = 0xAC, entry[25] = 0x44;  // 44100 in 16.16
    entry = join({entry, box("esds", esds, true)});
    Bytes stsd;
    put32(stsd, 1);
    stsd = join({stsd, box("mp4a", entry)});
    Bytes stts;
    put32(stts, 1), put32(stts, kSamples), put32(stts, 1024);
    Bytes stsc;
    put32(stsc, 1), put32(stsc, 1), put32(stsc, kSamplesPerChunk), put32(stsc, 1);
    Bytes stsz;
    put32(stsz, 0), put32(stsz, kSamples);
    uint64_t payload = 0;
    for (uint32_t i = 0; i < kSamples; ++i) {
        put32(stsz, sampleSize(i));
        payload += sampleSize(i);
    }
    // The chunk offsets go last in the moov, filled in once its size is known.
    Bytes stco;
    put32(stco, chunks);
    stco.resize(stco.size() + size_t(chunks) * 4);
    const Bytes dref = {0, 0, 0, 1, 0, 0, 0, 12, 'u', 'r', 'l', ' ', 0, 0, 0, 1};
    const Bytes stbl = join({box("stsd", stsd, true), box("stts", stts, true), box("stsc", stsc, true),
                             box("stsz", stsz, true), box("stco", stco, true)});
    const Bytes minf = join({box("smhd", Bytes(4, 0), true), box("dinf", box("dref", dref, true)), box("stbl", stbl)});
    const Bytes mdia = join({box("mdhd", mdhd, true), box("hdlr", hdlr, true), box("minf", minf)});
    Bytes moov =
        box("moov", join({box("mvhd", mvhd, true), box("trak", join({box("tkhd", tkhd, true), box("mdia", mdia)}))}));

    const size_t stcoAt = moov.size() - size_t(chunks) * 4;
    uint64_t at = ftyp.size() + moov.size() + 8;
    for (uint32_t c = 0; c < chunks; ++c) {
        for (int k = 0; k < 4; ++k) moov[stcoAt + size_t(c) * 4 + size_t(k)] = uint8_t(at >> (24 - 8 * k));
        for (uint32_t s = 0; s < kSamplesPerChunk; ++s) at += sampleSize(c * kSamplesPerChunk + s);
    }
    Bytes mdat;
    put32(mdat, uint32_t(8 + payload));
    putType(mdat, "mdat");
    Bytes file = join({ftyp, moov, mdat});
    file.resize(file.size() + payload, 0);
    return file;
}

const Bytes& movie() {
    static const Bytes bytes = millionSampleMovie();
    return bytes;
}

std::string moviePath() {
    static const std::string path = [] {
        const std::string p =
            (std::filesystem::temp_directory_path() / ("isobox-bench-" + std::to_string(getpid()) + ".mp4")).string();
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(movie().data()), long(movie().size()));
        return p;
    }();
    return path;
}

void OursMillionSampleMovie(benchmark::State& state) {
    const Bytes& bytes = movie();
    int64_t peak = 0;
    int64_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        isobox::MemoryByteSource source(bytes);
        const int64_t before = g_heapNow.load();
        g_heapPeak = before;
        state.ResumeTiming();
        auto parser = std::make_unique<isobox::MP4BoxParser>(isobox::kAcceptAllAudio);
        std::atomic<bool> abort{false};
        if (!parser->parse(source, &abort, -1, -1)) state.SkipWithError("parse failed");
        isobox::SampleInfo info;
        count = 0;
        while (parser->nextSample(&info)) ++count;
        benchmark::DoNotOptimize(count);
        peak = g_heapPeak.load() - before;
    }
    if (count != kSamples + 1) state.SkipWithError("wrong sample count");
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
}

void PeerMillionSampleMovie(benchmark::State& state) {
    const std::string path = moviePath();
    long peakKiB = 0;
    for (auto _ : state) {
        const char* argv[] = {"/usr/bin/ffprobe", "-v",         "quiet", "-show_entries", "packet=pos,size", "-of",
                              "csv=p=0",          path.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("ffprobe did not start");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ffprobe failed");
        peakKiB = usage.ru_maxrss;
    }
    state.counters["peak_MiB"] = double(peakKiB) / 1024;
}

BENCHMARK(OursMillionSampleMovie)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerMillionSampleMovie)->Unit(benchmark::kMillisecond);

}  // namespace

// Counting replacements of the global allocation functions; gcc takes free() on what this
// operator new returned for a mismatch, which it is not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    void* p = std::malloc(size + 16);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<size_t*>(p) = size;
    const int64_t now = g_heapNow.fetch_add(int64_t(size)) + int64_t(size);
    int64_t peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + 16;
}

void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    char* base = static_cast<char*>(p) - 16;
    g_heapNow.fetch_sub(int64_t(*reinterpret_cast<size_t*>(base)));
    std::free(base);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    const bool ok = benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions);
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "ffprobe -show_entries packet");
    std::remove(moviePath().c_str());
    return ok ? 0 : 1;
}
