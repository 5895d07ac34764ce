#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/net/FileSink.h"
#include "mediasdk/net/SourceParams.h"

using namespace mediasdk;

namespace {

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }

// Delivers the text in chunks of the asked size, then ends with the given result.
class ScriptedStream : public ByteStream {
public:
    ScriptedStream(FileSink* sink, std::string text, int32_t end) : m_sink(sink), m_text(std::move(text)), m_end(end) {}
    void setSink(ByteSink*, void*) override {}
    void clearSink(ByteSink*) override {}
    int32_t read(int32_t n) override {
        ++reads;
        EXPECT_EQ(n, FileSink::kChunkBytes);
        if (m_at >= m_text.size()) return m_end;
        const size_t take = std::min(m_text.size() - m_at, size_t(n));
        MediaBuffer* chunk = MediaBuffer::create(int32_t(take));
        std::copy_n(m_text.data() + m_at, take, chunk->data());
        m_sink->deliver(chunk);
        chunk->release();
        m_at += take;
        return 0;
    }
    bool seek(int64_t) override { return false; }
    int32_t position(int64_t* p) override {
        *p = int64_t(m_at);
        return 0;
    }
    int reads = 0;

private:
    FileSink* m_sink;
    std::string m_text;
    size_t m_at = 0;
    int32_t m_end;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FileSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/filesink.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::string dir;
};

}  // namespace

TEST_F(FileSinkTest, WritesWhatTheSourceDeliversAndTruncates) {
    const std::string path = dir + "/out.bin";
    { std::ofstream(path) << std::string(100000, 'x'); }
    std::string text;
    for (int i = 0; i < 40000; ++i) text += char('a' + i % 26);
    FileSink sink;
    sink.write(reinterpret_cast<const uint8_t*>("early"), 5);  // before open: nothing
    ASSERT_EQ(sink.open(u8(path)), 0);
    EXPECT_EQ(slurp(path), "");         // an existing file is truncated
    ASSERT_EQ(sink.open(u8(path)), 0);  // a second open lets go of the first handle
    ScriptedStream stream(&sink, text, kSourceEOF);
    EXPECT_EQ(sink.run(), kSourceWaitingForInit);
    sink.setSource(&stream);
    EXPECT_EQ(sink.run(), 0);
    EXPECT_EQ(stream.reads, 4);  // three chunks of at most 16 KiB, then the end
    EXPECT_EQ(slurp(path), text);
    sink.write(reinterpret_cast<const uint8_t*>("late"), 4);  // run closed the file
    EXPECT_EQ(slurp(path), text);
}

TEST_F(FileSinkTest, FailuresAreReported) {
    FileSink sink;
    EXPECT_EQ(sink.open(u8(dir + "/missing/folder/out.bin")), FileSink::kFileOpenError);
    const std::string path = dir + "/partial.bin";
    ASSERT_EQ(sink.open(u8(path)), 0);
    ScriptedStream failing(&sink, "kept bytes", kSourceNetworkError);
    sink.setSource(&failing);
    EXPECT_EQ(sink.run(), FileSink::kFileWriteError);
    EXPECT_EQ(slurp(path), "kept bytes");  // what was written stays

    // A chunk the file does not take fails the run even though the source ended well.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_EQ(sink.open(u8("/dev/full")), 0);
        ScriptedStream stream(&sink, "no room", kSourceEOF);
        sink.setSource(&stream);
        EXPECT_EQ(sink.run(), FileSink::kFileWriteError);
    }
}
