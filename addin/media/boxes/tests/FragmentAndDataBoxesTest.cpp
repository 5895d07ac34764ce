#include "BoxTestUtil.h"
#include "media/boxes/FragmentBoxes.h"
#include "media/boxes/MediaDataBoxes.h"

namespace {

using namespace boxtest;

TEST(FragmentBoxesTest, RunTakesTheHeaderDefaults) {
    const uint32_t d = 0x01010000, f = 0x02000000;
    const std::string tfhd = Full("tfhd", 0, 0x39, U32(1) + U64(100) + U32(10) + U32(20) + U32(d));
    const std::string trun = Full("trun", 0, 0x205, U32(3) + U32(uint32_t(-8)) + U32(f) + U32(1) + U32(2) + U32(3));
    ReadOne read(Raw("traf", tfhd + trun));
    ASSERT_EQ(read.error, 0u);
    auto* traf = read.as<TrackFragmentBox>();
    ASSERT_NE(traf, nullptr);
    TrackRunBox* run = traf->findLastTrackRun();
    ASSERT_NE(run, nullptr);
    std::vector<std::vector<uint64_t>> records;
    for (const TrackRunSample& r : run->records())
        records.push_back({r.decodeTime, r.duration, r.size, r.flags, r.fileOffset});
    EXPECT_EQ(records, (std::vector<std::vector<uint64_t>>{{0, 10, 1, f, 92}, {10, 10, 2, d, 93}, {20, 10, 3, d, 95}}));
}

TEST(FragmentBoxesTest, ReadingEdgeCases) {
    struct {
        const char* what;
        std::string box;
        uint32_t error;
    } cases[] = {
        {"run larger than its box", Full("trun", 0, 0xF00, U32(1000) + std::string(4000, '\0')), kErrorBeyondEnd},
        {"run table beyond 32 bits", Full("trun", 0, 0xF00, U32(0x10000000)), kErrorRunTooLarge},
        {"run without its count", Full("trun", 0, 0x1, U32(0)), kErrorBeyondEnd},
        {"defaults-only run counting more samples than the file", Full("trun", 0, 0, U32(0xFFFFFFFF)), kErrorBeyondEnd},
        {"traf without tfhd", Raw("traf", ""), kErrorNoTrackFragmentHeader},
        {"trex too short", Full("trex", 0, 0, std::string(19, '\0')), kErrorBeyondEnd},
        {"mfhd too short", Full("mfhd", 0, 0, ""), kErrorBeyondEnd},
        {"mehd version 1 too short", Full("mehd", 1, 0, U32(0)), kErrorBeyondEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadOne(c.box).error, c.error);
    }
}

TEST(FragmentBoxesTest, NestingIsBounded) {
    std::string nested;
    for (int i = 0; i < 100; ++i) nested = Raw("edts", nested);
    EXPECT_EQ(ReadOne(nested).error, kErrorBeyondEnd);
    std::string shallow;
    for (int i = 0; i < 20; ++i) shallow = Raw("edts", shallow);
    EXPECT_EQ(ReadOne(shallow).error, 0u);
}

TEST(FragmentBoxesTest, HeaderDefaultsFromTheTrackExtends) {
    ReadOne trex(Full("trex", 0, 0, U32(1) + U32(2) + U32(30) + U32(40) + U32(50)));
    auto* defaults = trex.as<TrackExtendsBox>();
    ASSERT_NE(defaults, nullptr);
    ReadOne none(Full("tfhd", 0, 0, U32(1)));
    none.as<TrackFragmentHeaderBox>()->applyDefaults(*defaults);
    EXPECT_EQ(std::vector<uint32_t>({none.as<TrackFragmentHeaderBox>()->descriptionIndex(),
                                     none.as<TrackFragmentHeaderBox>()->defaultDuration(),
                                     none.as<TrackFragmentHeaderBox>()->defaultSize(),
                                     none.as<TrackFragmentHeaderBox>()->defaultFlags()}),
              std::vector<uint32_t>({2, 30, 40, 50}));
    ReadOne durationOnly(Full("tfhd", 0, 0x8, U32(1) + U32(7)));
    durationOnly.as<TrackFragmentHeaderBox>()->applyDefaults(*defaults);
    EXPECT_EQ(durationOnly.as<TrackFragmentHeaderBox>()->defaultDuration(), 7u);
    EXPECT_EQ(durationOnly.as<TrackFragmentHeaderBox>()->defaultSize(), 40u);
    ReadOne mvex(Raw("mvex", Full("trex", 0, 0, U32(1) + std::string(16, '\0'))));
    ASSERT_NE(mvex.as<MovieExtendsBox>(), nullptr);
    EXPECT_NE(mvex.as<MovieExtendsBox>()->findTrackExtends(1), nullptr);
    EXPECT_EQ(CodeOf([&] { mvex.as<MovieExtendsBox>()->findTrackExtends(2); }), kErrorNoTrackExtends);
}

TEST(FragmentBoxesTest, SamplesJoinARunWhileContiguous) {
    MemoryMediaFile file;
    MediaFileStream stream(&file);
    MovieFragmentBox moof(&stream, 1, nullptr);
    auto* traf = new TrackFragmentBox(&stream, 1, 0, 1, nullptr);
    EXPECT_EQ(traf->addSample({10, 0, 0, 1, 500}, 1), 1);
    EXPECT_EQ(traf->addSample({20, 40, 0, 0, 510}, 1), 1);  // right behind: same run
    EXPECT_EQ(traf->addSample({5, 80, 3, 0, 900}, 1), 1);   // elsewhere: a new run
    EXPECT_EQ(traf->addSample({5, 80, 0, 0, 905}, 2), 0);   // another description
    ASSERT_EQ(traf->childCount(), 3u);
    auto* first = dynamic_cast<TrackRunBox*>(traf->getChild(1));
    TrackRunBox* second = traf->findLastTrackRun();
    ASSERT_EQ(first->records().size(), 2u);
    EXPECT_EQ(first->records()[0].duration, 40u);
    EXPECT_EQ(first->records()[1].duration, 40u);  // set from the next run's first sample
    EXPECT_EQ(first->records()[0].flags, TrackRunBox::kKeyFrameFlags);
    EXPECT_EQ(first->records()[1].flags, TrackRunBox::kDependentFlags);
    second->setLastSampleDuration(100);
    EXPECT_EQ(second->records()[0].duration, 20u);
    EXPECT_EQ(traf->getSize(), 8u + 28 + (20 + 2 * 16) + (20 + 16));
    moof.addChild(traf);
    moof.setOffset(64);
    moof.write();
    const std::string& b = file.bytes();
    const uint64_t run1 = first->start();
    EXPECT_EQ(b.substr(run1 + 4, 4), "trun");
    EXPECT_EQ(At32(b, run1 + 8), 0xF01u);
    EXPECT_EQ(At32(b, run1 + 12), 2u);
    EXPECT_EQ(At32(b, run1 + 16), 500u);  // data offset from base 0
    EXPECT_EQ(first->getLastSampleRecordOffset(), run1 + 20 + 16);
    EXPECT_EQ(At32(b, first->getLastSampleRecordOffset()), 40u);
    EXPECT_EQ(At32(b, second->start() + 20 + 12), 3u);  // composition offset
    EXPECT_EQ(At32(b, 64), moof.getSize());
}

TEST(MediaDataBoxesTest, MediaDataAppendsAndReleases) {
    MemoryMediaFile file;
    MediaFileStream stream(&file);
    MediaDataBox mdat(&stream, nullptr);
    mdat.setOffset(8);
    mdat.write();
    EXPECT_EQ(file.bytes().substr(8), U32(1) + "mdat" + U64(16));
    struct Seen {
        MemoryMediaFile* file;
        std::string atRelease;
        int calls = 0;
    } seen{&file, {}, 0};
    const uint8_t bytes[3] = {'a', 'b', 'c'};
    SampleBuffer buffer{bytes, &seen, [](void* user, const uint8_t*) {
                            auto* s = static_cast<Seen*>(user);
                            s->atRelease = s->file->bytes();
                            ++s->calls;
                        }};
    SampleRecord record;
    record.params.dataSize = 3;
    mdat.appendSample(record, buffer);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.atRelease.substr(24), "abc");
    EXPECT_EQ(record.fileOffset, 24u);
    EXPECT_EQ(buffer.release, nullptr);
    mdat.write();
    EXPECT_EQ(At64(file.bytes(), 16), 19u);
}

TEST(MediaDataBoxesTest, RandomAccessIndex) {
    MemoryMediaFile file;
    MediaFileStream stream(&file);
    RandomAccessEntry e;
    e.time = (uint64_t{1} << 32) + 7;
    e.moofOffset = (uint64_t{2} << 32) + 9;
    e.trafNumber = 1;
    e.trunNumber = 2;
    e.sampleNumber = 3;
    MovieFragmentRandomAccessBox mfra(&stream, nullptr);
    mfra.addChild(new TrackFragmentRandomAccessBox(&stream, 1, 1, {e}, nullptr));
    mfra.addChild(new TrackFragmentRandomAccessBox(&stream, 1, 2, {e, e}, nullptr));
    mfra.setOffset(0);
    mfra.write();
    EXPECT_EQ(mfra.getSize(), 156u);
    const std::string& b = file.bytes();
    EXPECT_EQ(b.size(), 156u);
    EXPECT_EQ(At32(b, 0), 156u);
    EXPECT_EQ(b.substr(144, 4), "mfro");
    EXPECT_EQ(At32(b, 152), 156u);
    EXPECT_EQ(std::vector<uint64_t>({At32(b, 20), At32(b, 24), At32(b, 28), At64(b, 32), At64(b, 40)}),
              std::vector<uint64_t>({1, 0x3F, 1, e.time, e.moofOffset}));

    MemoryMediaFile narrow;
    MediaFileStream narrowStream(&narrow);
    TrackFragmentRandomAccessBox v0(&narrowStream, 0, 1, {e}, nullptr);
    EXPECT_EQ(v0.getSize(), 44u);
    v0.setOffset(0);
    v0.write();
    EXPECT_EQ(narrow.bytes().substr(24), U32(7) + U32(9) + U32(1) + U32(2) + U32(3));
}

// A box made from a header alone, as the factory makes it, over an empty file.
struct FromHeader {
    MemoryMediaFile file;
    MediaFileStream stream{&file};
    BoxHeader header;
    FromHeader(const char (&type)[5], uint64_t size, const std::string& extendedType = {}) {
        header.type = BoxType(type);
        header.size = size;
        header.end = size;
        if (!extendedType.empty()) {
            header.extendedType = new uint8_t[16];
            std::copy(extendedType.begin(), extendedType.end(), header.extendedType);
        }
    }
};

TEST(MediaDataBoxesTest, FragmentRandomAccessAndUuidBoxesWriteBack) {
    ReadOne afra(Full("afra", 0, 0, std::string(13, '\x55')));
    ASSERT_NE(afra.as<FragmentRandomAccessBox>(), nullptr);
    // Written back in place: no entries, time scale 0.
    afra.box->write();
    EXPECT_EQ(afra.file.bytes().substr(12, 9), std::string("\xC0", 1) + U32(0) + U32(0));

    const std::string xmp = "\xBE\x7A\xCF\xCB\x97\xA9\x42\xE8\x9C\x71\x99\x94\x91\xE3\xAF\xAC";
    std::string other = xmp;
    other[15] = 'X';
    ReadOne isXmp(Raw("uuid", xmp + "<x/>"));
    ReadOne notXmp(Raw("uuid", other + "<x/>"));
    EXPECT_NE(isXmp.as<XmpUuidBox>(), nullptr);
    EXPECT_EQ(notXmp.as<XmpUuidBox>(), nullptr);
    ASSERT_NE(notXmp.as<UuidBox>(), nullptr);
    EXPECT_EQ(std::string(notXmp.as<UuidBox>()->payload().begin(), notXmp.as<UuidBox>()->payload().end()), "<x/>");
    // Without a payload only the header and the extended type are written.
    FromHeader target("uuid", 28, other);
    UuidBox fresh(target.header, &target.stream, nullptr);
    fresh.write();
    EXPECT_EQ(target.file.bytes(), U32(28) + "uuid" + other);
}

}  // namespace
