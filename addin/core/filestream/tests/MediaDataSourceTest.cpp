#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/filestream/FileDataSource.h"
#include "core/filestream/MemoryDataSource.h"
#include "core/filestream/RecordingFileDataSource.h"
#include "core/filestream/TempFileDataSource.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TraceRecorder.h"

namespace {

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

int64_t SeekResult(MediaDataSource& source, int64_t offset, int32_t origin) {
    int64_t at = -2;
    EXPECT_TRUE(source.Seek(offset, origin, at));
    return at;
}

TEST(MemoryDataSourceTest, EmptySourceReadsNothingAndSeeksStayAtZero) {
    MemoryDataSource source;
    EXPECT_FALSE(source.IsOpen());
    EXPECT_TRUE(source.Open());
    uint8_t byte = 0;
    int64_t got = -1;
    EXPECT_TRUE(source.Read(&byte, 1, got));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(SeekResult(source, 1000, kSeekFromStart), 0);
    EXPECT_EQ(SeekResult(source, 5, kSeekFromCurrent), 0);
}

TEST(MemoryDataSourceTest, ReadsAcrossThreeChunksInOrder) {
    MemoryDataSource source;
    source.Open();
    const auto bytes = Pattern(static_cast<size_t>(MemoryDataSource::kChunkSize * 2 + 1000));
    // Written in odd pieces so that the writes also cross chunk boundaries.
    for (size_t at = 0; at < bytes.size(); at += 100003) {
        ASSERT_TRUE(source.Write(bytes.data() + at, static_cast<int64_t>(std::min<size_t>(100003, bytes.size() - at))));
    }
    int64_t length = 0;
    ASSERT_TRUE(source.GetLength(length));
    EXPECT_EQ(length, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(SeekResult(source, 10, kSeekFromStart), 10);
    std::vector<uint8_t> back(bytes.size());
    int64_t got = 0;
    ASSERT_TRUE(source.Read(back.data(), static_cast<int64_t>(back.size()), got));
    EXPECT_EQ(got, static_cast<int64_t>(bytes.size()) - 10);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + got, bytes.begin() + 10));
    int64_t at = 0;
    source.Tell(at);
    EXPECT_EQ(at, length);
}

TEST(MemoryDataSourceTest, SeekOriginsAndWritesInsideOrAtTheEnd) {
    MemoryDataSource source;
    source.Open();
    source.Write("abcdef", 6);
    EXPECT_EQ(SeekResult(source, 0, kSeekFromEnd), 6);
    source.Write("gh", 2);
    EXPECT_EQ(SeekResult(source, -3, kSeekFromEnd), 5);
    EXPECT_EQ(SeekResult(source, -2, kSeekFromCurrent), 3);
    EXPECT_EQ(SeekResult(source, 99, 7), 3);  // unknown origin leaves the position
    EXPECT_EQ(SeekResult(source, INT64_MAX, kSeekFromEnd), 8);
    // A write inside the data ends the data at the write's end.
    EXPECT_EQ(SeekResult(source, 2, kSeekFromStart), 2);
    source.Write("X", 1);
    int64_t length = 0;
    source.GetLength(length);
    EXPECT_EQ(length, 3);
    char text[8] = {};
    int64_t got = 0;
    source.SeekTo(0, kSeekFromStart);
    source.Read(text, 8, got);
    EXPECT_EQ(std::string(text, static_cast<size_t>(got)), "abX");
}

TEST(MemoryDataSourceTest, WriteBeyondTheTableFailsAndChangesNothing) {
    MemoryDataSource source;
    source.Open();
    source.Write("abc", 3);
    // The source is not read: the size alone is refused.
    EXPECT_FALSE(source.Write("x", MemoryDataSource::kCapacity));
    int64_t length = 0;
    int64_t at = 0;
    source.GetLength(length);
    source.Tell(at);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(at, 3);
}

TEST(MemoryDataSourceTest, EachClientResumesAtItsOwnSavedPosition) {
    MemoryDataSource source;
    source.Open();
    source.Write("0123456789", 10);
    // The first access saves where the source stood (the end) before anything else.
    source.SeekTo(2, kSeekFromStart);
    ASSERT_TRUE(source.BeginAccess(true));
    EXPECT_EQ(source.GetSavedPosition(), 2);
    char c = 0;
    int64_t got = 0;
    source.Read(&c, 1, got);
    EXPECT_EQ(c, '2');
    source.EndAccess(true);
    // Another client moves the shared position.
    source.SeekTo(8, kSeekFromStart);
    source.BeginAccess(true);
    source.Read(&c, 1, got);
    EXPECT_EQ(c, '3');
    source.EndAccess(true);
    EXPECT_EQ(source.GetSavedPosition(), 4);
}

class FileSourcesTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return m_folder.path() + "/" + name; }
    TempFolder m_folder;
    TraceRecorder m_trace;
};

TEST_F(FileSourcesTest, TemporaryFileNeedsThePlayersFileAccess) {
    CorePlayer player;
    TempFileDataSource temp(&player);
    EXPECT_FALSE(temp.Open());
    EXPECT_FALSE(temp.IsOpen());
}

TEST_F(FileSourcesTest, ClosedSourcesFailWithTheirValues) {
    FileDataSource file(PosixPlatformFileAccess(), Path("none").c_str());
    CorePlayer player;
    player.SetPlatformFile(PosixPlatformFileAccess());
    TempFileDataSource temp(&player);
    RecordingFileDataSource recording(PosixPlatformFileAccess(), Path("rec").c_str());
    for (MediaDataSource* source : std::vector<MediaDataSource*>{&file, &temp, &recording}) {
        int64_t value = 5;
        EXPECT_FALSE(source->IsOpen());
        EXPECT_FALSE(source->Tell(value));
        EXPECT_EQ(value, -1);
        EXPECT_FALSE(source->GetLength(value));
        EXPECT_EQ(value, 0);
        value = 5;
        EXPECT_FALSE(source->Seek(0, kSeekFromStart, value));
        EXPECT_EQ(value, -1);
        char byte = 0;
        EXPECT_FALSE(source->Read(&byte, 1, value));
        EXPECT_EQ(value, 0);
        EXPECT_FALSE(source->Write("x", 1));
    }
    EXPECT_FALSE(file.Open());  // no such file
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileSourcesTest, FileSourceReadsAndRefusesWritesAndSecondOpen) {
    m_folder.Write("movie", "hello world");
    FileDataSource file(PosixPlatformFileAccess(), Path("movie").c_str());
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(m_trace.assertFailures(), 0);
    EXPECT_TRUE(file.Open());
    EXPECT_EQ(m_trace.assertFailures(), 1);
    int64_t value = 0;
    EXPECT_TRUE(file.GetLength(value));
    EXPECT_EQ(value, 11);
    EXPECT_TRUE(file.Seek(-5, kSeekFromEnd, value));
    EXPECT_EQ(value, 6);
    char text[16] = {};
    EXPECT_TRUE(file.Read(text, sizeof text, value));
    EXPECT_EQ(std::string(text, static_cast<size_t>(value)), "world");
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Refresh());
}

TEST_F(FileSourcesTest, RecordingIsReadBackWhileItIsWritten) {
    RecordingFileDataSource recording(PosixPlatformFileAccess(), Path("rec").c_str());
    ASSERT_TRUE(recording.Open());
    ASSERT_TRUE(recording.Write("first", 5));
    EXPECT_TRUE(recording.Refresh());
    int64_t value = 0;
    recording.GetLength(value);
    EXPECT_EQ(value, 5);
    char text[8] = {};
    ASSERT_TRUE(recording.Read(text, 5, value));
    EXPECT_EQ(std::string(text, 5), "first");
    // Both handles move together: the write lands where the reader then reads.
    ASSERT_TRUE(recording.Seek(1, kSeekFromStart, value));
    EXPECT_EQ(value, 1);
    recording.Write("I", 1);
    recording.SeekTo(0, kSeekFromStart);
    recording.Read(text, 5, value);
    EXPECT_EQ(std::string(text, 5), "fIrst");
    EXPECT_EQ(m_folder.Read("rec"), "fIrst");
}

TEST_F(FileSourcesTest, RecordingThatCannotBeOpenedStaysClosed) {
    RecordingFileDataSource recording(PosixPlatformFileAccess(), Path("missing/folder/rec").c_str());
    EXPECT_FALSE(recording.Open());
    EXPECT_FALSE(recording.IsOpen());
}

TEST_F(FileSourcesTest, TemporaryFileStartsOverOnReopen) {
    CorePlayer player;
    player.SetPlatformFile(PosixPlatformFileAccess());
    TempFileDataSource temp(&player);
    EXPECT_TRUE(temp.Reopen());  // nothing open: nothing to do
    EXPECT_FALSE(temp.IsOpen());
    ASSERT_TRUE(temp.Open());
    ASSERT_TRUE(temp.Write("buffered", 8));
    int64_t value = 0;
    temp.SeekTo(0, kSeekFromStart);
    char text[8] = {};
    ASSERT_TRUE(temp.Read(text, 8, value));
    EXPECT_EQ(value, 8);
    ASSERT_TRUE(temp.Reopen());
    EXPECT_TRUE(temp.GetLength(value));
    EXPECT_EQ(value, 0);
}

}  // namespace
