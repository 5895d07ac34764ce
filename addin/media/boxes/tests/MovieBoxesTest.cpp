#include "media/boxes/MovieBoxes.h"
#include "BoxTestUtil.h"
#include "media/boxes/BoxParams.h"

namespace {

using namespace boxtest;

BoxDateTime Date(uint16_t year, uint8_t month, uint8_t day, uint8_t hour = 0, uint8_t minute = 0, uint8_t second = 0) {
    BoxDateTime d;
    d.year = year;
    d.month = month;
    d.day = day;
    d.hour = hour;
    d.minute = minute;
    d.second = second;
    return d;
}

TEST(BoxParamsTest, RescaleTimeRoundsHalvesDown) {
    struct {
        uint64_t value;
        uint32_t from, to;
        uint64_t expected;
    } cases[] = {
        {1, 1000, 90000, 90},
        {1, 90000, 1000, 0},
        {45, 90000, 1000, 0},
        {46, 90000, 1000, 1},
        {7, 1000, 1000, 7},
        {3, 0, 1000, 3},
        // A long recording in a fine timescale does not wrap on the way.
        {uint64_t{1} << 40, 1000, 90000, (uint64_t{1} << 40) * 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.from << "->" << c.to);
        EXPECT_EQ(rescaleTime(c.value, c.from, c.to), c.expected);
    }
}

TEST(BoxParamsTest, ValidateChecksTheRangesOnly) {
    BoxDateTime good = Date(2024, 2, 29, 23, 59, 59);
    good.size = 0;
    EXPECT_EQ(CodeOf([&] { BoxDateTime::validate(good); }), 0u);
    for (BoxDateTime bad :
         {Date(2024, 13, 1), Date(2024, 1, 1, 0, 60), Date(2024, 1, 0), Date(1903, 12, 31), Date(2024, 1, 1, 24)}) {
        EXPECT_EQ(CodeOf([&] { BoxDateTime::validate(bad); }), kErrorInvalidArgument);
    }
    EXPECT_GE(currentBoxDateTime().year, 2024);
}

TEST(BoxParamsTest, FillingFunctionsRoundDurationsAndClampVolume) {
    const MovieParams movie =
        fillMovieParams(false, 0, Date(2024, 1, 1), Date(2024, 1, 1), 1.0f, 1.5f, 1000, MediaTime{3, 90000});
    EXPECT_EQ(movie.recordSize, 56u);
    EXPECT_EQ(movie.duration, 0u);  // 0.033 + 0.5 truncates to 0
    EXPECT_EQ(movie.volume, 1.0f);
    EXPECT_EQ(fillMovieParams(false, 0, {}, {}, 1, 1, 1000, MediaTime{45, 90}).duration, 500u);
    // Kept to the low 32 bits.
    EXPECT_EQ(fillMovieParams(false, 0, {}, {}, 1, 1, 1, MediaTime{(uint64_t{1} << 32) + 5, 0}).duration, 5u);
    const TrackParams track =
        fillTrackParams(BoxType("vide"), 1, 90000, {}, {}, MediaTime{1, 1000}, 640, 480, 2.0f, "eng", 11, 0);
    EXPECT_EQ(track.recordSize, 72u);
    EXPECT_EQ(track.duration, 90u);
    EXPECT_EQ(track.volume, 1.0f);
    const SampleParams sample = fillSampleParams(BoxType("soun"), 10, MediaTime{5, 1000}, kSampleSync, 7, 2, 1);
    EXPECT_EQ(sample.flags, 1u | (3u << 8) | (2u << 10) | (1u << 12));
    EXPECT_EQ(sample.dependencyByte(), (3 | (2 << 2) | (1 << 4)));
}

TEST(MovieBoxesTest, CalendarConversions) {
    struct {
        uint64_t seconds;
        BoxDateTime date;
    } cases[] = {
        {0, Date(1904, 1, 1)},
        {3786825600, Date(2023, 12, 31)},
        {86400ull * (59 + 1), Date(1904, 3, 1)},  // 1904 is a leap year
        {boxDateTimeToSeconds(Date(2101, 1, 1)), Date(2101, 1, 1)},
        {boxDateTimeToSeconds(Date(2000, 2, 29, 12, 34, 56)), Date(2000, 2, 29, 12, 34, 56)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const BoxDateTime d = secondsToBoxDateTime(c.seconds);
        EXPECT_EQ(d.size, 8);
        EXPECT_EQ(d.zero, 0);
        EXPECT_EQ(std::vector<int>({d.year, d.month, d.day, d.hour, d.minute, d.second}),
                  std::vector<int>({c.date.year, c.date.month, c.date.day, c.date.hour, c.date.minute, c.date.second}));
        EXPECT_EQ(boxDateTimeToSeconds(d), c.seconds);
    }
    // 2000 counts a leap day, 2100 does not.
    EXPECT_EQ(boxDateTimeToSeconds(Date(2000, 3, 1)) - boxDateTimeToSeconds(Date(2000, 2, 28)), 2 * 86400u);
    EXPECT_EQ(boxDateTimeToSeconds(Date(2100, 3, 1)) - boxDateTimeToSeconds(Date(2100, 2, 28)), 86400u);
    // Beyond the 16-bit year the record saturates.
    EXPECT_EQ(secondsToBoxDateTime(~uint64_t{0}).year, 0xFFFF);
}

TEST(MovieBoxesTest, FileTypeReading) {
    struct {
        const char* what;
        std::string brands;
        int answer;
        uint32_t error;
        size_t count;
    } cases[] = {
        {"no compatible brand", "", 1, 0, 0},
        {"two brands", "isommp42", 1, 0, 2},
        {"17 bytes of brands are ignored", std::string(17, 'a'), 1, 0, 0},
        {"17 bytes refused by the callback", std::string(17, 'a'), 0, kErrorWarningAborted, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Warnings w;
        w.answer = c.answer;
        ReadOne read(Raw("ftyp", "z4v " + U32(1) + c.brands), &w);
        EXPECT_EQ(read.error, c.error);
        if (c.error != 0) continue;
        ASSERT_NE(read.as<FileTypeBox>(), nullptr);
        EXPECT_EQ(read.as<FileTypeBox>()->majorBrand(), BoxType("z4v "));
        EXPECT_EQ(read.as<FileTypeBox>()->minorVersion(), 1u);
        EXPECT_EQ(read.as<FileTypeBox>()->compatibleBrands().size(), c.count);
    }
    EXPECT_EQ(ReadOne(Raw("ftyp", "z4v ")).error, kErrorBeyondEnd);
}

TEST(MovieBoxesTest, MovieHeaderNeedsItsFixedFields) {
    EXPECT_EQ(ReadOne(Full("mvhd", 0, 0, std::string(95, '\0'))).error, kErrorBeyondEnd);
    EXPECT_EQ(ReadOne(Full("mvhd", 1, 0, std::string(107, '\0'))).error, kErrorBeyondEnd);
    std::string fields = U32(3786825600) + U32(0) + U32(600) + U32(1234) + U32(0x00018000) + U16(0x0080) +
                         std::string(10, '\0') + std::string(36, '\x11') + std::string(24, '\0') + U32(7);
    ReadOne read(Full("mvhd", 0, 0, fields));
    ASSERT_EQ(read.error, 0u);
    auto* mvhd = read.as<MovieHeaderBox>();
    ASSERT_NE(mvhd, nullptr);
    EXPECT_EQ(mvhd->creationTime().year, 2023);
    EXPECT_EQ(mvhd->timescale(), 600u);
    EXPECT_EQ(mvhd->duration(), 1234u);
    EXPECT_EQ(mvhd->rate(), 1.5f);
    EXPECT_EQ(mvhd->volume(), 0.5f);
    EXPECT_EQ(mvhd->matrix()[0], 0x11111111u);
    EXPECT_EQ(mvhd->nextTrackID(), 7u);
}

TEST(MovieBoxesTest, WrittenMovieHeaderCarriesTheUnityMatrixAndRewritesInPlace) {
    for (uint8_t version : {0, 1}) {
        SCOPED_TRACE(int(version));
        MemoryMediaFile file;
        MediaFileStream stream(&file);
        MovieParams params =
            fillMovieParams(false, version, Date(2023, 12, 31), Date(2024, 1, 1), 1.0f, 1.0f, 1000, MediaTime{});
        MovieHeaderBox mvhd(&stream, version, 0, params, nullptr);
        EXPECT_EQ(mvhd.getSize(), version == 1 ? 120u : 108u);
        mvhd.setOffset(0);
        mvhd.write();
        mvhd.setDuration(41);
        mvhd.setNextTrackID(3);
        mvhd.write();
        const std::string& b = file.bytes();
        ASSERT_EQ(b.size(), mvhd.getSize());
        const size_t matrix = version == 1 ? 56 : 44;
        EXPECT_EQ(b.substr(matrix, 36),
                  U32(0x10000) + U64(0) + U32(0) + U32(0x10000) + U64(0) + U32(0) + U32(0x40000000));
        EXPECT_EQ(version == 1 ? At64(b, 32) : At32(b, 24), 41u);
        EXPECT_EQ(At32(b, b.size() - 4), 3u);
        EXPECT_EQ(version == 1 ? At64(b, 12) : At32(b, 12), 3786825600u);
        // Read back through the factory: the same values.
        ReadOne read(b);
        ASSERT_EQ(read.error, 0u);
        EXPECT_EQ(read.as<MovieHeaderBox>()->duration(), 41u);
        EXPECT_EQ(read.as<MovieHeaderBox>()->modificationTime().year, 2024);
    }
}

}  // namespace
