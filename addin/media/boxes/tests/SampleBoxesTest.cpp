#include "BoxTestUtil.h"
#include "media/boxes/SampleDescriptionBox.h"
#include "media/boxes/SampleTableBoxes.h"
#include "media/boxes/SampleTimingBoxes.h"

namespace {

using namespace boxtest;

struct Memory {
    MemoryMediaFile file;
    MediaFileStream stream{&file};
};

SampleDescription* Video(uint32_t format, uint32_t configBytes) {
    VideoDescriptionParams p = fillVideoDescription(format, configBytes, 160, 120);
    std::vector<uint8_t> config(configBytes, 0xAB);
    return new VideoSampleDescription(p, config.data());
}

TEST(SampleDescriptionTest, ReservesRoomAndPlacesEntriesInIt) {
    Memory m;
    SampleDescriptionBox stsd(&m.stream, BoxType("vide"), fillTrackCapacityParams(2, 0, 40), nullptr);
    EXPECT_EQ(stsd.reservedBytes(), 252u);
    EXPECT_EQ(stsd.getSize(), 268u);
    stsd.setOffset(0);
    stsd.write();
    EXPECT_EQ(m.file.bytes().size(), 268u);
    // 40 bytes of configuration fill half the room: the reserve moves behind the entry.
    EXPECT_EQ(stsd.addEntry(Video(BoxType("h264"), 40)), 1u);
    ASSERT_NE(stsd.reserve(), nullptr);
    EXPECT_EQ(stsd.reserve()->getSize(), 126u);
    EXPECT_EQ(stsd.reserve()->start(), 16u + 126u);
    stsd.write();
    EXPECT_EQ(stsd.getSize(), 268u);
    const std::string& b = m.file.bytes();
    EXPECT_EQ(At32(b, 12), 1u);
    EXPECT_EQ(b.substr(20, 4), "avc1");
    EXPECT_EQ(b.substr(16 + 50, 11), "\x0A"
                                     "AVC Coding");
    EXPECT_EQ(b.substr(16 + 126 + 4, 4), "skip");
    // The second description fills the reserve exactly: no room is left for a third.
    EXPECT_EQ(stsd.addEntry(Video(BoxType("VP6F"), 40)), 2u);
    EXPECT_EQ(stsd.reserve(), nullptr);
    stsd.write();
    EXPECT_EQ(m.file.bytes().substr(16 + 126 + 50, 11), "\x0A"
                                                        "VP6 Coding");
    EXPECT_EQ(CodeOf([&] { stsd.addEntry(Video(BoxType("avc1"), 0)); }), kErrorNoDescriptionRoom);
    // Read back: both entries with their typed fields and configuration.
    ReadOne read(m.file.bytes());
    auto* back = read.as<SampleDescriptionBox>();
    ASSERT_NE(back, nullptr);
    back->setHandler(BoxType("vide"));
    Box::readContent(back, nullptr, false);
    ASSERT_EQ(back->entries().size(), 2u);
    auto* d = dynamic_cast<VideoSampleDescription*>(back->entries()[1]->getDescription());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->format, BoxType("VP6F"));
    EXPECT_EQ(d->width, 160u);
    EXPECT_EQ(d->horizontalResolution, 72.0f);
    EXPECT_EQ(d->depth, 24u);
    EXPECT_EQ(d->config, std::vector<uint8_t>(40, 0xAB));
    EXPECT_EQ(d->index, 2u);
}

TEST(SampleDescriptionTest, AddingEntriesEdgeCases) {
    // A reserve left with 1 to 7 bytes is dropped; the bytes stay inside the box.
    Memory m;
    SampleDescriptionBox small(&m.stream, BoxType("soun"), fillTrackCapacityParams(1, 0, 5), nullptr);
    AudioDescriptionParams audio = fillAudioDescription(BoxType("mp4a"), 0, 44100, 2, 16);
    EXPECT_EQ(small.addEntry(new AudioSampleDescription(audio, nullptr)), 1u);
    EXPECT_EQ(small.reserve(), nullptr);
    EXPECT_EQ(small.getSize(), 16u + 41u);
    // A second RTMP hint description is refused; one first and others after it are accepted.
    SampleDescriptionBox hints(&m.stream, BoxType("hint"), fillTrackCapacityParams(3, 0, 8), nullptr);
    EXPECT_EQ(hints.reservedBytes(), 3u * (8 + 22));
    AudioDescriptionParams rtmp = fillAudioDescription(BoxType("rtmp"), 0, 0, 1, 2);
    rtmp.handlerType = BoxType("hint");
    EXPECT_EQ(hints.addEntry(new HintSampleDescription(rtmp, nullptr)), 1u);
    SampleDescriptionParams other;
    other.format = BoxType("abcd");
    other.handlerType = BoxType("hint");
    EXPECT_EQ(hints.addEntry(new SampleDescription(other, nullptr)), 2u);
    EXPECT_EQ(CodeOf([&] { hints.addEntry(new HintSampleDescription(rtmp, nullptr)); }), kErrorSecondHintDescription);
    // An entry needs a description.
    EXPECT_EQ(CodeOf([&] { SampleEntry e(&m.stream, BoxType("avc1"), 1, nullptr, nullptr); }), kErrorInvalidArgument);
}

TEST(SampleDescriptionTest, Reading) {
    const std::string visual =
        Raw("avc1", std::string(6, '\0') + U16(1) + std::string(16, '\0') + U16(320) + U16(240) + U32(0x480000) +
                        U32(0x480000) + U32(0) + U16(1) + std::string(32, '\0') + U16(24) + U16(0xFFFF) + "cfg");
    const std::string shortVisual = Raw("avc1", std::string(6, '\0') + U16(1) + std::string(20, '\0'));
    struct {
        const char* what;
        std::string entries;
        uint32_t count;
        std::vector<uint32_t> warnings;
        uint32_t error;
        size_t kept;
    } cases[] = {
        {"one visual entry", visual, 1, {}, 0, 1},
        {"a free box counts against the count", Raw("free", "xx") + visual, 2, {kWarningSampleEntryCount}, 0, 1},
        {"a short visual entry", shortVisual, 1, {}, 0, 1},
        {"count above the limit", "", 100000001, {}, kErrorTableTooLarge, 0},
        {"entry running past the box", U32(200) + "avc1" + std::string(8, '\0'), 1, {kWarningSampleEntryCount}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Warnings w;
        ReadOne read(Full("stsd", 0, 0, U32(c.count) + c.entries) + Raw("free", std::string(200, '\0')), &w);
        auto* stsd = read.as<SampleDescriptionBox>();
        ASSERT_NE(stsd, nullptr);
        stsd->setHandler(BoxType("vide"));
        EXPECT_EQ(CodeOf([&] { Box::readContent(stsd, nullptr, false); }), c.error);
        EXPECT_EQ(w.codes, c.warnings);
        if (c.error != 0) continue;
        ASSERT_EQ(stsd->entries().size(), c.kept);
        EXPECT_EQ(stsd->entryCount(), c.kept);
        if (c.kept == 0) continue;
        auto* d = dynamic_cast<VideoSampleDescription*>(stsd->entries()[0]->getDescription());
        ASSERT_NE(d, nullptr);
        if (c.entries == shortVisual) {
            EXPECT_EQ(d->width, 0u);
            EXPECT_TRUE(d->config.empty());
        } else {
            EXPECT_EQ(d->width, 320u);
            EXPECT_EQ(d->verticalResolution, 72.0f);
            EXPECT_EQ(std::string(d->config.begin(), d->config.end()), "cfg");
        }
    }
    // Before its handler is known only the count is read.
    ReadOne early(Full("stsd", 0, 0, U32(1) + visual));
    ASSERT_NE(early.as<SampleDescriptionBox>(), nullptr);
    EXPECT_TRUE(early.as<SampleDescriptionBox>()->entries().empty());
}

// The entries of a table box written with room for its capacity.
template <typename T>
std::string Written(Memory& m, T& box) {
    box.setOffset(0);
    box.write();
    return m.file.bytes();
}

// The file of a reserved box alone: its unwritten room as zero bytes.
std::string Padded(const std::string& bytes) {
    const size_t size = At32(bytes, 0);
    return bytes.size() < size ? bytes + std::string(size - bytes.size(), '\0') : bytes;
}

TEST(SampleTimingTest, DecodeTimesBecomeRuns) {
    struct {
        std::vector<uint64_t> times;
        uint32_t finalDuration;
        std::vector<uint32_t> words;  // count, then runs
    } cases[] = {
        {{0, 10, 20, 30}, 10, {2, 3, 10, 1, 10}},
        {{0, 10, 20, 30}, 7, {2, 3, 10, 1, 7}},
        {{0, 10, 25, 40, 41}, 3, {4, 1, 10, 2, 15, 1, 1, 1, 3}},
        {{5}, 9, {1, 1, 1}},
        {{}, 9, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.times.size());
        Memory m;
        TimeToSampleBox stts(&m.stream, 0, 8, c.finalDuration, nullptr);
        EXPECT_EQ(stts.getSize(), 16u + 64u);
        Written(m, stts);
        for (uint64_t t : c.times) stts.appendDecodeTime(t);
        stts.write();
        const std::string& b = m.file.bytes();
        std::vector<uint32_t> words;
        for (size_t i = 0; i < c.words.size(); ++i) words.push_back(At32(b, 12 + 4 * i));
        EXPECT_EQ(words, c.words);
        // Read back: the runs with their start times.
        ReadOne read(Padded(b));
        ASSERT_NE(read.as<TimeToSampleBox>(), nullptr);
        EXPECT_EQ(read.as<TimeToSampleBox>()->entries().size(), (c.words.size() - 1) / 2);
    }
    EXPECT_EQ(CodeOf([] { TimeToSampleBox(nullptr, 0, 100000001, 1, nullptr); }), kErrorCountTooLarge);
}

TEST(SampleTimingTest, CompositionOffsetsBecomeRuns) {
    Memory m;
    CompositionOffsetBox ctts(&m.stream, 0, 4, nullptr);
    Written(m, ctts);
    ctts.write();
    EXPECT_EQ(At32(m.file.bytes(), 12), 0u);
    ctts.appendOffset(0);
    ctts.appendOffset(0);
    ctts.appendOffset(5);
    // {2, 0} is in the file as soon as 5 arrives.
    EXPECT_EQ(At32(m.file.bytes(), 16), 2u);
    EXPECT_EQ(At32(m.file.bytes(), 12), 0u);
    ctts.write();
    const std::string& b = m.file.bytes();
    EXPECT_EQ(std::vector<uint32_t>({At32(b, 12), At32(b, 16), At32(b, 20), At32(b, 24), At32(b, 28)}),
              std::vector<uint32_t>({2, 2, 0, 1, 5}));
    ReadOne read(Padded(b));
    ASSERT_NE(read.as<CompositionOffsetBox>(), nullptr);
    ASSERT_EQ(read.as<CompositionOffsetBox>()->entries().size(), 2u);
    EXPECT_EQ(read.as<CompositionOffsetBox>()->entries()[1].firstSample, 3u);
    EXPECT_EQ(ReadOne(Full("ctts", 0, 0, U32(2) + U32(0xFFFFFFFF) + U32(0) + U32(1) + U32(0))).error,
              kErrorCompositionOverflow);
    EXPECT_EQ(ReadOne(Full("ctts", 0, 0, U32(2) + U32(1) + U32(0))).error, kErrorBeyondEnd);
}

TEST(SampleTableTest, TableReading) {
    struct {
        const char* what;
        std::string box;
        uint32_t error;
    } cases[] = {
        {"stsz of exactly the limit", Full("stsz", 0, 0, U32(7) + U32(100000000)), 0},
        {"stsz above the limit", Full("stsz", 0, 0, U32(0) + U32(100000001)), kErrorTableTooLarge},
        {"stsz short table", Full("stsz", 0, 0, U32(0) + U32(3) + U32(1)), kErrorBeyondEnd},
        {"stsz without fields", Full("stsz", 0, 0, U32(0)), kErrorBeyondEnd},
        {"stss above the limit", Full("stss", 0, 0, U32(100000001)), kErrorTableTooLarge},
        {"stco short table", Full("stco", 0, 0, U32(2) + U32(1)), kErrorBeyondEnd},
        {"co64 short table", Full("co64", 0, 0, U32(1) + U32(1)), kErrorBeyondEnd},
        {"stsc starting at chunk 2", Full("stsc", 0, 0, U32(1) + U32(2) + U32(1) + U32(1)), kErrorChunkOrder},
        {"stsc going back", Full("stsc", 0, 0, U32(2) + U32(1) + U32(1) + U32(1) + U32(0) + U32(1) + U32(1)),
         kErrorChunkOrder},
        {"stsc with a huge count", Full("stsc", 0, 0, U32(0xFFFFFFFF) + U32(1) + U32(2) + U32(1)), 0},
        {"stdp without sizes", Full("sdtp", 0, 0, "abc"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadOne(c.box).error, c.error);
    }
}

TEST(SampleTableTest, Lookups) {
    ReadOne constant(Full("stsz", 0, 0, U32(7) + U32(3)));
    auto* stsz = constant.as<SampleSizeBox>();
    ASSERT_NE(stsz, nullptr);
    EXPECT_TRUE(stsz->sizes().empty());
    std::unique_ptr<SampleSizeIterator> it(stsz->createSampleSizeIterator(1));
    std::vector<uint32_t> sizes;
    for (; it->isValid(); it->next()) sizes.push_back(it->value());
    EXPECT_EQ(sizes, std::vector<uint32_t>({7, 7, 7}));
    EXPECT_FALSE(std::unique_ptr<SampleSizeIterator>(stsz->createSampleSizeIterator(0))->isValid());

    ReadOne table(Full("stsz", 0, 0, U32(0) + U32(2) + U32(5) + U32(6)));
    EXPECT_EQ(std::unique_ptr<SampleSizeIterator>(table.as<SampleSizeBox>()->createSampleSizeIterator(2))->value(), 6u);
    EXPECT_FALSE(
        std::unique_ptr<SampleSizeIterator>(table.as<SampleSizeBox>()->createSampleSizeIterator(3))->isValid());

    ReadOne offsets(Full("stco", 0, 0, U32(2) + U32(100) + U32(0xFFFFFFF0)));
    auto* stco = offsets.as<ChunkOffsetBox>();
    ASSERT_NE(stco, nullptr);
    EXPECT_EQ(std::unique_ptr<ChunkOffsetIterator>(stco->createChunkOffsetIterator(2))->value(), 0xFFFFFFF0u);
    EXPECT_FALSE(std::unique_ptr<ChunkOffsetIterator>(stco->createChunkOffsetIterator(0))->isValid());
    EXPECT_FALSE(std::unique_ptr<ChunkOffsetIterator>(stco->createChunkOffsetIterator(3))->isValid());

    ReadOne sync(Full("stss", 0, 0, U32(2) + U32(1) + U32(6)));
    SyncSampleCursor cursor = sync.as<SyncSampleBox>()->findSyncSample(2);
    EXPECT_EQ(*cursor.position, 6u);
    EXPECT_EQ(sync.as<SyncSampleBox>()->findSyncSample(7).position, cursor.end);

    ReadOne empty(Full("stsc", 0, 0, U32(0)));
    ASSERT_EQ(empty.as<SampleToChunkBox>()->runs().size(), 1u);
    const ChunkRun open = empty.as<SampleToChunkBox>()->runs()[0];
    EXPECT_EQ(std::vector<uint32_t>(
                  {open.firstChunk, open.chunkCount, open.samplesPerChunk, open.descriptionIndex, open.firstSample}),
              std::vector<uint32_t>({1, 0xFFFFFFFF, 0, 1, 1}));
    EXPECT_EQ(empty.as<SampleToChunkBox>()->findChunkRun(5).chunkNumber, 1u);

    // Chunks 1-2 of 3 samples, chunk 3 of none (same first chunk twice), chunks 3.. of 2 samples.
    ReadOne runs(
        Full("stsc", 0, 0, U32(3) + U32(1) + U32(3) + U32(1) + U32(3) + U32(9) + U32(1) + U32(3) + U32(2) + U32(2)));
    auto* stsc = runs.as<SampleToChunkBox>();
    ASSERT_NE(stsc, nullptr);
    ASSERT_EQ(stsc->runs().size(), 3u);
    EXPECT_EQ(stsc->runs()[1].chunkCount, 0u);
    EXPECT_EQ(stsc->runs()[2].firstSample, 7u);
    struct {
        uint32_t sample, chunk, firstOfChunk, description;
    } lookups[] = {{1, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 4, 1}, {6, 2, 4, 1}, {7, 3, 7, 2}, {10, 4, 9, 2}};
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.sample);
        const ChunkCursor c = stsc->findChunkRun(l.sample);
        EXPECT_EQ(c.chunkNumber, l.chunk);
        EXPECT_EQ(c.firstSampleOfChunk, l.firstOfChunk);
        EXPECT_EQ(c.descriptionIndex, l.description);
    }
}

struct Table {
    Memory m;
    TrackParams params;
    std::unique_ptr<SampleTableBox> stbl;
    uint64_t offset = 1000;

    explicit Table(uint32_t capacity, uint32_t options = 0) {
        params.handlerType = BoxType("vide");
        params.options = options;
        TrackCapacity limits;
        limits.params = fillTrackCapacityParams(1, 0, 0);
        limits.maxSamples = capacity;
        stbl = std::make_unique<SampleTableBox>(&m.stream, params, limits, 1, nullptr);
        stbl->setSelectedDescriptionIndex(1);
        stbl->setOffset(0);
        stbl->write();
    }
    void add(uint32_t size, uint64_t time, bool key, uint64_t at = 0, uint8_t dependency = 0) {
        SampleRecord r;
        r.params.dataSize = size;
        r.params.decodeTime = time;
        r.params.flags = (key ? kSampleSync : kSampleOrdinary) | (uint32_t{dependency} << 8);
        r.fileOffset = at != 0 ? at : offset;
        offset = r.fileOffset + size;
        stbl->addSample(r);
    }
    std::string child(uint32_t type) {
        for (size_t i = 0; Box* c = stbl->getChild(i); ++i) {
            if (c->type() == type) return m.file.bytes().substr(c->start(), c->getSize());
        }
        return {};
    }
};

TEST(SampleTableTest, WriterReservesEveryTableInOrder) {
    Table t(10, kTrackOptionSampleDependencies);
    std::vector<std::string> order;
    for (size_t i = 0; Box* c = t.stbl->getChild(i); ++i) order.push_back(std::string(t.child(c->type()), 4, 4));
    EXPECT_EQ(order, std::vector<std::string>({"stsd", "stts", "stsc", "stsz", "co64", "ctts", "stss", "sdtp"}));
    EXPECT_EQ(t.stbl->getSize(),
              8u + (16 + 86) + (16 + 80) + (16 + 120) + (20 + 40) + (16 + 80) + (16 + 80) + (16 + 40) + (12 + 10));
    EXPECT_EQ(At32(t.m.file.bytes(), 0), t.stbl->getSize());
    EXPECT_EQ(CodeOf([] { Table huge(100000001); }), kErrorCountTooLarge);
}

TEST(SampleTableTest, SamplesFillTheTablesInPlace) {
    Table t(4, kTrackOptionSampleDependencies);
    t.add(10, 0, true, 0, 2);
    t.add(20, 40, false, 0, 1);
    t.add(5, 80, false, 2000);  // stored apart: a new chunk
    t.stbl->setSelectedDescriptionIndex(2);
    t.add(5, 120, true);  // another description: a new chunk
    EXPECT_EQ(CodeOf([&] { t.add(1, 160, false); }), kErrorSampleCapacity);
    t.stbl->write();
    t.stbl->write();  // a second rewrite adds nothing
    const std::string stsc = t.child(BoxType("stsc"));
    EXPECT_EQ(At32(stsc, 12), 3u);
    EXPECT_EQ(std::vector<uint32_t>({At32(stsc, 16), At32(stsc, 20), At32(stsc, 24), At32(stsc, 28), At32(stsc, 32),
                                     At32(stsc, 36), At32(stsc, 40), At32(stsc, 44), At32(stsc, 48)}),
              std::vector<uint32_t>({1, 2, 1, 2, 1, 1, 3, 1, 2}));
    const std::string co64 = t.child(BoxType("co64"));
    EXPECT_EQ(At32(co64, 12), 3u);
    EXPECT_EQ(std::vector<uint64_t>({At64(co64, 16), At64(co64, 24), At64(co64, 32)}),
              std::vector<uint64_t>({1000, 2000, 2005}));
    const std::string stss = t.child(BoxType("stss"));
    EXPECT_EQ(std::vector<uint32_t>({At32(stss, 12), At32(stss, 16), At32(stss, 20)}),
              std::vector<uint32_t>({2, 1, 4}));
    const std::string stsz = t.child(BoxType("stsz"));
    EXPECT_EQ(std::vector<uint32_t>({At32(stsz, 12), At32(stsz, 16), At32(stsz, 20), At32(stsz, 32)}),
              std::vector<uint32_t>({0, 4, 10, 5}));
    const std::string sdtp = t.child(BoxType("sdtp"));
    EXPECT_EQ(sdtp.substr(12, 4), std::string("\x02\x01\x00\x00", 4));

    // Read back through the factory with the child rules: the same tables.
    std::string file = t.m.file.bytes();
    MemoryMediaFile again(file);
    MediaFileStream stream(&again);
    BoxReader reader(&stream, nullptr, nullptr);
    std::unique_ptr<Box, void (*)(Box*)> box(reader.readNextBox(), &Box::destroy);
    reader.readTree(box.get());
    Box::readContent(box.get(), nullptr, true);
    auto* back = dynamic_cast<SampleTableBox*>(box.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->sampleSizes()->sizes(), std::vector<uint32_t>({10, 20, 5, 5}));
    EXPECT_EQ(back->largeChunkOffsets()->offsets(), std::vector<uint64_t>({1000, 2000, 2005}));
    EXPECT_EQ(back->syncSamples()->samples(), std::vector<uint32_t>({1, 4}));
    EXPECT_EQ(back->sampleToChunk()->findChunkRun(4).descriptionIndex, 2u);
    EXPECT_EQ(back->dependencies()->table(), std::vector<uint8_t>({2, 1, 0, 0}));
    EXPECT_EQ(back->timeToSample()->entries().size(), 2u);
}

TEST(SampleTableTest, BothChunkOffsetBoxesBreakTheRules) {
    const std::string tables = Full("stsd", 0, 0, U32(0)) + Full("stts", 0, 0, U32(0)) + Full("stsc", 0, 0, U32(0)) +
                               Full("stsz", 0, 0, U32(0) + U32(0));
    MemoryMediaFile file(Raw("stbl", tables + Full("stco", 0, 0, U32(0)) + Full("co64", 0, 0, U32(0))));
    MediaFileStream stream(&file);
    BoxReader reader(&stream, nullptr, nullptr);
    std::unique_ptr<Box, void (*)(Box*)> box(reader.readNextBox(), &Box::destroy);
    reader.readTree(box.get());
    EXPECT_EQ(CodeOf([&] { Box::readContent(box.get(), nullptr, true); }), kErrorChildRules);
}

}  // namespace
