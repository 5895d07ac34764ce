// The platform services beside their plain peers: the wait object's round trip beside a
// condition variable, text conversion beside ICU and iconv, file reads and writes beside raw
// read and write. --io_bytes=N sets the file size (default 16 MiB; 1073741824 for 1 GiB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "platform/PlatformEncoding.h"
#include "platform/ThreadWait.h"
#include "platform/osx/OSXFileSystem.h"
#include "vm/memory/SystemAlloc.h"

namespace {

int64_t g_ioBytes = 16 << 20;

// Two threads pass a turn back and forth: one iteration is one round trip.
void OursWaitRoundTrip(benchmark::State& state) {
    TThreadWait ping, pong;
    ping.Init(nullptr);
    pong.Init(nullptr);
    bool stop = false;
    std::thread peer([&] {
        for (;;) {
            ping.Wait(TThreadWait::kInfinite);
            if (stop) return;
            pong.Signal();
        }
    });
    for (auto _ : state) {
        ping.Signal();
        pong.Wait(TThreadWait::kInfinite);
    }
    stop = true;
    ping.Signal();
    peer.join();
    ping.Destroy();
    pong.Destroy();
}

void PeerWaitRoundTrip(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable changed;
    int turn = 0;  // 1: the peer's, 2: ours again, 3: stop
    std::thread peer([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return turn == 1 || turn == 3; });
            if (turn == 3) return;
            turn = 2;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(lock);
        turn = 1;
        changed.notify_all();
        changed.wait(hold, [&] { return turn == 2; });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        turn = 3;
    }
    changed.notify_all();
    peer.join();
}

// Latin text with accents, 64 KiB.
const std::string& SampleText() {
    static const std::string text = [] {
        std::string s;
        while (s.size() < 65536)
            s += "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                 "e, na\xC3\xAFve fa\xC3\xA7ode. ";
        return s;
    }();
    return text;
}

void OursToMacRoman(benchmark::State& state) {
    for (auto _ : state) {
        char* out = ConvertUTF8ToPlatform(SampleText().c_str(), kEncodingLatin, false);
        benchmark::DoNotOptimize(out);
        zvm::systemFree(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SampleText().size()));
}

void PeerIcuToMacRoman(benchmark::State& state) {
    std::vector<char> out(SampleText().size() + 16);
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = ucnv_convert("macintosh", "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                                       SampleText().data(), static_cast<int32_t>(SampleText().size()), &status);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SampleText().size()));
}

void PeerIconvToMacRoman(benchmark::State& state) {
    iconv_t cd = iconv_open("MACINTOSH//TRANSLIT", "UTF-8");
    std::vector<char> out(SampleText().size() + 16);
    for (auto _ : state) {
        char* in = const_cast<char*>(SampleText().data());
        size_t inLeft = SampleText().size(), outLeft = out.size();
        char* to = out.data();
        iconv(cd, &in, &inLeft, &to, &outLeft);
        benchmark::DoNotOptimize(to);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SampleText().size()));
}

std::string FilePath() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/platform_bench." + std::to_string(::getpid());
}

void OursWrite(benchmark::State& state) {
    const std::vector<char> block(static_cast<size_t>(state.range(0)), 'x');
    OSXFileSystem fs;
    for (auto _ : state) {
        std::unique_ptr<OSXFileUpdater> file(fs.OpenForUpdate(FilePath().c_str(), 1));
        for (int64_t done = 0; done < g_ioBytes; done += state.range(0))
            file->Write(block.data(), static_cast<uint32_t>(block.size()));
    }
    ::unlink(FilePath().c_str());
    state.SetBytesProcessed(state.iterations() * g_ioBytes);
}

void PeerWrite(benchmark::State& state) {
    const std::vector<char> block(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        const int fd = ::open(FilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int64_t done = 0; done < g_ioBytes; done += state.range(0))
            if (::write(fd, block.data(), block.size()) < 0) break;
        ::close(fd);
    }
    ::unlink(FilePath().c_str());
    state.SetBytesProcessed(state.iterations() * g_ioBytes);
}

void MakeFile() {
    const std::vector<char> block(1 << 20, 'r');
    const int fd = ::open(FilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (int64_t done = 0; done < g_ioBytes; done += static_cast<int64_t>(block.size()))
        if (::write(fd, block.data(), block.size()) < 0) break;
    ::close(fd);
}

void OursRead(benchmark::State& state) {
    MakeFile();
    std::vector<char> block(static_cast<size_t>(state.range(0)));
    OSXFileSystem fs;
    for (auto _ : state) {
        std::unique_ptr<OSXFileReader> file(fs.OpenForReading(FilePath().c_str()));
        uint32_t got = 0;
        while (file->Read(block.data(), static_cast<uint32_t>(block.size()), &got) && got > 0) {
        }
    }
    ::unlink(FilePath().c_str());
    state.SetBytesProcessed(state.iterations() * g_ioBytes);
}

void PeerRead(benchmark::State& state) {
    MakeFile();
    std::vector<char> block(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        const int fd = ::open(FilePath().c_str(), O_RDONLY);
        while (::read(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    ::unlink(FilePath().c_str());
    state.SetBytesProcessed(state.iterations() * g_ioBytes);
}

BENCHMARK(OursWaitRoundTrip)->UseRealTime();
BENCHMARK(PeerWaitRoundTrip)->UseRealTime();
BENCHMARK(OursToMacRoman);
BENCHMARK(PeerIcuToMacRoman);
BENCHMARK(PeerIconvToMacRoman);
BENCHMARK(OursWrite)->Arg(4096)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerWrite)->Arg(4096)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursRead)->Arg(4096)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerRead)->Arg(4096)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

void PrintRatio(const benchreport::CRatioReporter& r, const char* what, const std::string& ours,
                const std::string& peer) {
    const double a = r.medianRealSeconds(ours), b = r.medianRealSeconds(peer);
    if (a > 0 && b > 0) std::printf("%-40s %12.3g %12.3g %8.2f\n", what, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--io_bytes=", 11) == 0) {
            g_ioBytes = std::strtoll(argv[i] + 11, nullptr, 10);
            if (g_ioBytes <= 0) {
                std::fprintf(stderr, "--io_bytes wants a positive size\n");
                return 1;
            }
            continue;
        }
        args.push_back(argv[i]);
    }
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(static_cast<int>(args.size()), args.data(), reporter,
                                    benchreport::kInterleavedRepetitions))
        return 1;
    std::printf("\n%-40s %12s %12s %8s\n", "median seconds per iteration", "ours", "peer", "ours/peer");
    PrintRatio(reporter, "wait round trip vs condition_variable", "OursWaitRoundTrip/real_time",
               "PeerWaitRoundTrip/real_time");
    PrintRatio(reporter, "UTF-8 to Mac Roman vs ICU ucnv", "OursToMacRoman", "PeerIcuToMacRoman");
    PrintRatio(reporter, "UTF-8 to Mac Roman vs iconv", "OursToMacRoman", "PeerIconvToMacRoman");
    for (const char* size : {"4096", "1048576"}) {
        for (const char* op : {"Write", "Read"}) {
            const std::string suffix = std::string("/") + size + "/real_time";
            PrintRatio(reporter, (std::string("file ") + op + " in blocks of " + size + " vs raw").c_str(),
                       std::string("Ours") + op + suffix, std::string("Peer") + op + suffix);
        }
    }
    benchmark::Shutdown();
    return 0;
}
