// A local play's file reader over a file of fuzzed bytes: read to its end, then a seek (to a time
// taken from the input's size) and read to the end again. The queue is emptied as the feeder would.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/fuzz/FuzzStreamHost.h"

namespace {
void ReadToEnd(NetStream& stream, FileStream& file) {
    while (!file.AtEnd()) {
        if (stream.receiveQueue.GetBufferLength(false) > 1000) stream.receiveQueue.Clear(false, false);
        std::this_thread::yield();
    }
    file.Poll();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/filereader_fuzz_" + std::to_string(::getpid()) + ".zlv";
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, out);
        std::fclose(out);
    } else {
        return 0;
    }
    FuzzStreamHost host;
    NetStream stream(&host);
    stream.receiveQueue.SetBufferTime(100);
    FileStream file(&stream, 10, nullptr);
    if (!file.Open("file://" + path, true)) return 0;
    ReadToEnd(stream, file);
    file.Seek(uint32_t(size % 4096));
    stream.receiveQueue.Clear(false, false);
    file.ResumeAfterSeek();
    ReadToEnd(stream, file);
    file.Close();
    return 0;
}
