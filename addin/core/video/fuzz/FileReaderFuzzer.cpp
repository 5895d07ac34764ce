// A local play's file stream over a file of fuzzed bytes (ZLV or MP4: hostile box sizes, sample
// tables, tag lengths): read to its end or its refusal, then a seek (to a time taken from the
// input's size) and read on; then the same over a download that brings the bytes in pieces (their
// size from the first byte). The stream's queue is emptied as the feeder would. Every step is
// bounded: a reader that neither ends nor refuses within its time is a hang.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/fuzz/FuzzStreamHost.h"

namespace {

// The most one read or seek may take (the player's side spins while a seek is pending: it asks the
// worker again at every step).
constexpr auto kMaxReadTime = std::chrono::seconds(5);
constexpr int32_t kPassWaitMs = 5;

// Records the terminal statuses of the file stream.
class ReaderHost : public FuzzStreamHost {
public:
    bool DeliverStatus(NetStream*, const char* code, const char*, const char*, const char*, bool, bool*) override {
        const std::string text(code);
        if (text == "NetStream.Play.StreamNotFound" || text == "NetStream.Play.FileStructureInvalid" ||
            text == "NetStream.Play.NoSupportedTrackFound" || text == "NetStream.Seek.InvalidTime")
            refused = true;
        if (text == "NetStream.Seek.Notify") sought = true;
        return false;
    }
    bool refused = false;
    bool sought = false;
};

// Pumps until the reader reaches the end of what it has or refuses the file.
void Pump(NetStream& stream, ReaderHost& host, FileStream& file, bool pushing, const uint8_t* data, size_t size,
          size_t piece, size_t* pushed) {
    const auto deadline = std::chrono::steady_clock::now() + kMaxReadTime;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pushing && *pushed <= size) {
            const size_t count = std::min(piece, size - *pushed);
            if (count > 0) file.PushData(data + *pushed, count, int64_t(size));
            *pushed += count;
            if (*pushed == size) {
                file.PushData(nullptr, 0, int64_t(size));
                // Past the end: nothing more to push.
                *pushed = size + 1;
            }
        }
        file.DeliverStep();
        if (stream.receiveQueue.QueuedBytes() > 0) stream.receiveQueue.Clear(false, false);
        bool ended = false;
        {
            TMutexLocker hold(&stream.receiveQueue.Lock());
            ended = stream.receiveQueue.endOfStream;
        }
        if ((ended || host.refused) && (!pushing || *pushed > size)) return;
        stream.feederEvent.Wait(kPassWaitMs);
    }
    // A reader that neither ended nor refused the file: a hang.
    std::abort();
}

void PlayAndSeek(const std::string& url, const uint8_t* data, size_t size, bool pushing) {
    ReaderHost host;
    NetStream stream(&host);
    stream.receiveQueue.SetBufferTime(100);
    // The end counts once the queue has been marked (no decoder plays it here).
    stream.playbackEnded = true;
    FileStream* file = new FileStream(&stream, 10, nullptr);
    file->Open(url, false);
    const size_t piece = size > 0 ? size_t(data[0]) * 7 + 1 : 1;
    size_t pushed = 0;
    Pump(stream, host, *file, pushing, data, size, piece, &pushed);
    if (!host.refused) {
        {
            TMutexLocker hold(&file->QueueLock());
            file->RequestSeek(int32_t(size % 4096));
        }
        stream.receiveQueue.Clear(false, false);
        file->Wake();
        host.refused = false;
        Pump(stream, host, *file, pushing, data, size, piece, &pushed);
    }
    file->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/filereader_fuzz_" + std::to_string(::getpid()) + ".bin";
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, out);
        std::fclose(out);
    } else {
        return 0;
    }
    PlayAndSeek("file://" + path, data, size, false);
    PlayAndSeek("http://127.0.0.1/fuzz.bin", data, size, true);
    return 0;
}
