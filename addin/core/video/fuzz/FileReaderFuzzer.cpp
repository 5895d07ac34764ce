// A local play's file reader over a file of fuzzed bytes: read to its end, then a seek (to a time
// taken from the input's size) and read to the end again; then the same over a download that
// brings the bytes in pieces (their size from the first byte). The queue is emptied as the feeder
// would.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/StreamDownload.h"
#include "core/video/fuzz/FuzzStreamHost.h"

namespace {
void ReadToEnd(NetStream& stream, FileStream& file) {
    while (!file.AtEnd()) {
        if (stream.receiveQueue.GetBufferLength(false) > 1000) stream.receiveQueue.Clear(false, false);
        std::this_thread::yield();
    }
    file.Poll();
}

class PiecesDownload final : public StreamDownload {
public:
    PiecesDownload(const uint8_t* data, size_t size, size_t piece) : m_data(data), m_size(size), m_piece(piece) {}
    State Read(std::vector<uint8_t>* out, int32_t) override {
        const size_t count = std::min(m_piece, m_size - m_at);
        out->insert(out->end(), m_data + m_at, m_data + m_at + count);
        m_at += count;
        return m_at == m_size ? State::kDone : State::kArriving;
    }
    int64_t DeclaredLength() const override { return int64_t(m_size); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_piece;
    size_t m_at = 0;
};

class DownloadHost final : public FuzzStreamHost {
public:
    DownloadHost(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    std::unique_ptr<StreamDownload> OpenDownload(NetStream*, const std::string&) override {
        const size_t piece = m_size > 0 ? size_t(m_data[0]) * 7 + 1 : 1;
        return std::make_unique<PiecesDownload>(m_data, m_size, piece);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

void PlayTwice(NetStream& stream, FileStream& file, size_t size) {
    ReadToEnd(stream, file);
    file.Seek(uint32_t(size % 4096));
    stream.receiveQueue.Clear(false, false);
    file.ResumeAfterSeek();
    ReadToEnd(stream, file);
    file.Close();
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
    {
        FuzzStreamHost host;
        NetStream stream(&host);
        stream.receiveQueue.SetBufferTime(100);
        FileStream file(&stream, 10, nullptr);
        if (file.Open("file://" + path, true)) PlayTwice(stream, file, size);
    }
    DownloadHost host(data, size);
    NetStream stream(&host);
    stream.receiveQueue.SetBufferTime(100);
    FileStream file(&stream, 10, nullptr);
    if (file.Open("http://127.0.0.1/fuzz.zlv", true)) PlayTwice(stream, file, size);
    return 0;
}
