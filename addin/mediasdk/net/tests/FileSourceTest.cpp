#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LocalFileFixtures.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/FileSource.h"

using namespace mediasdk;

namespace {

class FileSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileSource::install();
        engine = MediaEngine::instance();
        session = NetworkSession::acquire(true, nullptr);
        session->setIOLimiter(&limiter);
        source = static_cast<FileSource*>(engine->createComponent(kFileSource));
        ASSERT_NE(source, nullptr);
        source->setNetworkSession(session);
        ASSERT_FALSE(dir.path.empty());
    }
    void TearDown() override {
        if (source != nullptr) source->release();
        session->release();
        EXPECT_EQ(engine->registry()->count(), 0u) << "a released source leaves the registry";
        engine->release();
    }
    int32_t openFile(const std::string& name, bool wholeFile = false, int64_t start = 0, int64_t length = INT64_MAX) {
        SourceOpenParams params;
        params.url = u8(name);
        params.wholeFile = wholeFile ? 1 : 0;
        params.rangeStart = start;
        params.rangeLength = length;
        return source->open(params, nullptr);
    }
    MediaEngine* engine = nullptr;
    NetworkSession* session = nullptr;
    RecordingLimiter limiter;
    FileSource* source = nullptr;
    TempFolder dir;
};

}  // namespace

TEST_F(FileSourceTest, AMissingFileLeavesNoHandle) {
    RecordingSink sink;
    source->setSink(&sink, nullptr);
    EXPECT_EQ(openFile(dir.path + "/missing.mp4"), kSourceFileNotFound);
    EXPECT_EQ(source->read(10), kSourceWaitingForInit);
    EXPECT_EQ(source->requestWholeFile(), kSourceWaitingForInit);
    int64_t size = 0;
    EXPECT_EQ(source->fileSize(&size), kSourceWaitingForInit);
    EXPECT_FALSE(source->seek(0));
    EXPECT_EQ(limiter.calls, (std::vector<std::string>{"begin " + dir.path + "/missing.mp4", "response 1", "end 1 0"}));
}

TEST_F(FileSourceTest, StreamingReadsHandTheFileOverInOrder) {
    const std::string bytes = patternBytes(60000);
    const std::string name = dir.write("media.bin", bytes);
    // Small reads become views into a chunk; reads larger than a chunk take a larger one; the
    // keeping sink shows that nothing it holds is overwritten by later reads.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping sink" : "copying sink");
        RecordingSink sink(keep);
        source->setSink(&sink, nullptr);
        ASSERT_EQ(openFile(name), kSourceSuccess);
        EXPECT_EQ(sink.restarts, 1);
        int64_t at = 0;
        for (int32_t n : {1, 99, 16284, 16384, 3000, 20000}) {
            EXPECT_EQ(source->read(n), kSourceSuccess);
            at += n;
            int64_t position = -1;
            source->position(&position);
            EXPECT_EQ(position, at);
        }
        EXPECT_EQ(source->read(10000), kSourceEOF) << "the file ends inside this read";
        EXPECT_EQ(source->read(1), kSourceEOF);
        EXPECT_EQ(sink.all(), bytes);
        source->setSink(nullptr, nullptr);
    }
    EXPECT_EQ(limiter.total, 2 * bytes.size());
}

TEST_F(FileSourceTest, AShortFileDeliversWhatItHasThenEOF) {
    RecordingSink sink;
    source->setSink(&sink, nullptr);
    ASSERT_EQ(openFile(dir.write("short", patternBytes(50))), kSourceSuccess);
    EXPECT_EQ(source->read(100), kSourceEOF);
    EXPECT_EQ(sink.bytes, patternBytes(50));
    EXPECT_EQ(source->read(0), kSourceInvalidOperation);
}

TEST_F(FileSourceTest, SeeksInsideTheChunkReadNothing) {
    const std::string bytes = patternBytes(100000);
    RecordingSink sink;
    source->setSink(&sink, nullptr);
    ASSERT_EQ(openFile(dir.write("seek.bin", bytes)), kSourceSuccess);
    ASSERT_EQ(source->read(10), kSourceSuccess);
    const int readsBefore = limiter.byteCalls;
    EXPECT_TRUE(source->isSeekable());
    EXPECT_TRUE(source->seek(5));
    EXPECT_EQ(source->read(5), kSourceSuccess);
    EXPECT_TRUE(source->seek(16000));
    EXPECT_EQ(source->read(100), kSourceSuccess);
    EXPECT_EQ(limiter.byteCalls, readsBefore) << "both seeks stayed inside the first chunk";
    EXPECT_EQ(sink.bytes, bytes.substr(0, 10) + bytes.substr(5, 5) + bytes.substr(16000, 100));

    EXPECT_TRUE(source->seek(70000));
    EXPECT_EQ(source->bufferedEnd(), 70000);
    EXPECT_EQ(source->read(10), kSourceSuccess);
    EXPECT_EQ(limiter.byteCalls, readsBefore + 1);
    EXPECT_EQ(sink.bytes.substr(sink.bytes.size() - 10), bytes.substr(70000, 10));
    EXPECT_FALSE(source->seek(-1));
}

TEST_F(FileSourceTest, RangesBoundWhatIsDelivered) {
    const std::string bytes = patternBytes(1000);
    const std::string name = dir.write("range.bin", bytes);
    struct Case {
        int64_t start;
        int64_t length;
        int32_t request;
        int32_t status;
        std::string delivered;
    } cases[] = {
        {10, 20, 100, kSourceEOF, bytes.substr(10, 20)},
        {10, 20, 20, kSourceSuccess, bytes.substr(10, 20)},
        {990, INT64_MAX, 100, kSourceEOF, bytes.substr(990)},
        {2000, INT64_MAX, 1, kSourceEOF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        RecordingSink sink;
        source->setSink(&sink, nullptr);
        ASSERT_EQ(openFile(name, false, c.start, c.length), kSourceSuccess);
        int64_t position = 0;
        source->position(&position);
        EXPECT_EQ(position, c.start);
        EXPECT_EQ(source->read(c.request), c.status);
        EXPECT_EQ(sink.bytes, c.delivered);
        source->setSink(nullptr, nullptr);
    }
    EXPECT_EQ(openFile(name, false, -5), kSourceRangeError);
    EXPECT_EQ(source->read(1), kSourceWaitingForInit) << "a start that cannot be reached closes the source";
}

TEST_F(FileSourceTest, WholeFileRequests) {
    RecordingSink sink;
    EXPECT_EQ(source->requestWholeFile(), kSourceWaitingForInit);
    source->setSink(&sink, nullptr);
    ASSERT_EQ(sink.connects.size(), 1u);
    EXPECT_EQ(sink.connects[0], static_cast<ByteStream*>(source));

    const std::string bytes = patternBytes(50000);
    ASSERT_EQ(openFile(dir.write("whole.bin", bytes), true), kSourceSuccess);
    EXPECT_EQ(source->read(10), kSourceInvalidOperation);
    EXPECT_EQ(source->requestWholeFile(), kSourceSuccess);
    EXPECT_EQ(sink.sizes, std::vector<int32_t>{50000});
    EXPECT_EQ(sink.bytes, bytes);

    sink = RecordingSink();
    source->setSink(&sink, nullptr);
    ASSERT_EQ(openFile(dir.write("empty.bin", ""), true), kSourceSuccess);
    EXPECT_EQ(source->requestWholeFile(), kSourceSuccess);
    EXPECT_EQ(sink.sizes, std::vector<int32_t>{0}) << "one empty buffer";

    const std::string big = dir.path + "/big.bin";
    dir.write("big.bin", "");
    ASSERT_EQ(truncate(big.c_str(), FileSource::kWholeFileLimit + 1), 0);
    ASSERT_EQ(openFile(big, true), kSourceSuccess);
    EXPECT_EQ(source->requestWholeFile(), kSourceOverflow);
    ASSERT_EQ(truncate(big.c_str(), FileSource::kWholeFileLimit), 0);
    ASSERT_EQ(openFile(big, true), kSourceSuccess);
    EXPECT_EQ(source->requestWholeFile(), kSourceSuccess);
    source->setSink(nullptr, nullptr);
}

// Outside whole-file mode the body comes in 4 KiB pieces; a sink that keeps them keeps them intact.
TEST_F(FileSourceTest, PiecesOfAStreamedWholeFileStayIntact) {
    const std::string bytes = patternBytes(10000);
    for (bool keep : {false, true}) {
        RecordingSink sink(keep);
        source->setSink(&sink, nullptr);
        ASSERT_EQ(openFile(dir.write("pieces.bin", bytes)), kSourceSuccess);
        EXPECT_EQ(source->requestWholeFile(), kSourceSuccess);
        EXPECT_EQ(sink.sizes, (std::vector<int32_t>{4096, 4096, 1808}));
        EXPECT_EQ(sink.all(), bytes);
        source->setSink(nullptr, nullptr);
    }
}

TEST_F(FileSourceTest, ReopeningServesTheNewFileOnly) {
    RecordingSink sink;
    source->setSink(&sink, nullptr);
    ASSERT_EQ(openFile(dir.write("a", std::string(100, 'a'))), kSourceSuccess);
    ASSERT_EQ(source->read(10), kSourceSuccess);
    ASSERT_EQ(openFile(dir.write("b", std::string(100, 'b'))), kSourceSuccess);
    ASSERT_EQ(source->read(10), kSourceSuccess);
    EXPECT_EQ(sink.bytes, std::string(10, 'a') + std::string(10, 'b'));
    int64_t size = 0;
    EXPECT_EQ(source->fileSize(&size), kSourceSuccess);
    EXPECT_EQ(size, 100);
}

TEST_F(FileSourceTest, FileUrlsAndTheLimiterEntries) {
    RecordingSink sink;
    source->setSink(&sink, nullptr);
    const std::string name = dir.write("url.bin", "hello");
    EXPECT_EQ(openFile("file://" + name), kSourceSuccess);
    EXPECT_EQ(std::string(source->effectiveUrl().c_str()), "file://" + name);
    EXPECT_EQ(std::string(source->lastModified().c_str()), "0");
    EXPECT_EQ(source->streamQuery(), 127);
    EXPECT_EQ(source->read(5), kSourceSuccess);
    EXPECT_EQ(sink.bytes, "hello");
    source->close();
    EXPECT_EQ(limiter.calls, (std::vector<std::string>{"begin file://" + name, "response 1", "end 1 3"}));
    EXPECT_EQ(source->read(1), kSourceWaitingForInit);

    ASSERT_EQ(openFile(name), kSourceSuccess);
    EXPECT_EQ(source->read(10), kSourceEOF);
    EXPECT_EQ(limiter.calls.back(), "end 2 0") << "the end of the file ends the entry";
    source->release();
    source = nullptr;
    EXPECT_EQ(limiter.calls.size(), 6u) << "an ended entry is not ended again";
}
