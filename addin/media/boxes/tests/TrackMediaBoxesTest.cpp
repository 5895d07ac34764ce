#include "BoxTestUtil.h"
#include "media/boxes/MediaBoxes.h"
#include "media/boxes/SampleDescriptionBox.h"
#include "media/boxes/SampleTableBoxes.h"
#include "media/boxes/TrackBoxes.h"

namespace {

using namespace boxtest;

struct Built {
    MemoryMediaFile file;
    MediaFileStream stream{&file};
    std::vector<uint8_t> name;
    std::unique_ptr<TrackBox> trak;

    Built(uint32_t handler, uint32_t editCapacity, const std::vector<uint32_t>& references = {}) {
        TrackParams params = fillTrackParams(handler, 1, 90000, {}, {}, MediaTime{2, 1}, 160, 120, 1, "eng", 0, 0);
        const char text[] = "Video Handler";
        name.assign(text, text + sizeof text);
        params.name = name.data();
        params.nameLength = static_cast<uint32_t>(name.size());
        TrackCapacity capacity;
        capacity.params = fillTrackCapacityParams(1, editCapacity, 30);
        capacity.maxSamples = 10;
        trak = std::make_unique<TrackBox>(&stream, 0, params, capacity, 1, references.data(),
                                          static_cast<uint32_t>(references.size()), 1000, 90, nullptr);
        trak->setOffset(0);
        trak->write();
    }
    std::vector<std::string> childTypes(Box* box) const {
        std::vector<std::string> types;
        for (size_t i = 0; Box* c = box->getChild(i); ++i) types.push_back(file.bytes().substr(c->start() + 4, 4));
        return types;
    }
};

TEST(TrackBoxesTest, ChildrenStandInTheirOrder) {
    Built video(BoxType("vide"), 1);
    EXPECT_EQ(video.childTypes(video.trak.get()), std::vector<std::string>({"tkhd", "mdia", "edts"}));
    EXPECT_EQ(video.childTypes(video.trak->media()), std::vector<std::string>({"mdhd", "hdlr", "minf"}));
    EXPECT_EQ(video.childTypes(video.trak->media()->information()), std::vector<std::string>({"vmhd", "dinf", "stbl"}));
    EXPECT_EQ(video.trak->getDuration(), 2000u);  // 2 s in the movie's timescale
    Built hint(BoxType("hint"), 1, {1, 2});
    EXPECT_EQ(hint.childTypes(hint.trak.get()), std::vector<std::string>({"tkhd", "tref", "mdia", "edts"}));
    EXPECT_EQ(hint.trak->reference()->referencesTrack(2), 1);
    EXPECT_EQ(hint.trak->reference()->referencesTrack(3), 0);
    EXPECT_EQ(hint.childTypes(hint.trak->media()->information())[0], "hmhd");
    Built sound(BoxType("soun"), 1);
    EXPECT_EQ(sound.childTypes(sound.trak->media()->information())[0], "smhd");
    Built meta(BoxType("meta"), 1);
    EXPECT_EQ(meta.childTypes(meta.trak->media()->information())[0], "nmhd");
    // The whole trak reads back through the factory with its child rules.
    MemoryMediaFile again(video.file.bytes());
    MediaFileStream stream(&again);
    RootBox root(&stream, nullptr, nullptr);
    auto* back = dynamic_cast<TrackBox*>(root.getChild(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getHandlerType(), BoxType("vide"));
    EXPECT_EQ(back->header()->width(), 160.0f);
    EXPECT_EQ(back->media()->getTimescale(), 90000u);
    EXPECT_EQ(back->media()->header()->language(), ((5 << 10) | (14 << 5) | 7));
    EXPECT_EQ(back->media()->handler()->name(), video.name);
}

TEST(TrackBoxesTest, EditListKeepsItsReservedRoom) {
    Built zero(BoxType("vide"), 0);
    EXPECT_EQ(zero.trak->editList()->capacity(), 1u);
    zero.trak->setLastEditDuration(5);  // nothing to change yet
    EXPECT_EQ(zero.trak->editList()->entryCount(), 0u);
    zero.trak->addEdit(10, 0, true);
    EXPECT_EQ(CodeOf([&] { zero.trak->addEdit(10, 0, true); }), kErrorEditListFull);

    Built many(BoxType("vide"), 200);
    EditListBox* elst = many.trak->editList();
    const uint64_t reserved = elst->getSize();
    EXPECT_EQ(reserved, 16u + 401 * 12);
    for (uint32_t i = 0; i < 300; ++i) many.trak->addEdit(i, i == 7 ? -1 : int64_t(i), true);
    many.trak->setLastEditDuration(4242);
    many.trak->write();
    const std::string bytes = many.file.bytes().substr(elst->start(), reserved);
    // The box holds its entries alone; the rest of its room is a zero-filled 'free' box.
    const uint64_t used = 16 + 300 * 12;
    EXPECT_EQ(At32(bytes, 0), used);
    EXPECT_EQ(At32(bytes, 12), 300u);
    EXPECT_EQ(At32(bytes, 16 + 7 * 12 + 4), 0xFFFFFFFFu);
    EXPECT_EQ(At32(bytes, 16 + 299 * 12), 4242u);
    EXPECT_EQ(At32(bytes, used), reserved - used);
    EXPECT_EQ(bytes.substr(used + 4, 4), "free");
    EXPECT_EQ(bytes.substr(used + 8), std::string(reserved - used - 8, '\0'));
    ReadOne read(bytes);
    auto* back = read.as<EditListBox>();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->entries().size(), 300u);
    EXPECT_EQ(back->capacity(), 300u);
    // A version-0 media time of all ones is a plain number here.
    EXPECT_EQ(back->entries()[7].mediaTime, 4294967295);
    EXPECT_EQ(back->entries()[3].startTime, 0u + 1 + 2);
}

TEST(TrackBoxesTest, ReadingEdgeCases) {
    Warnings w;
    struct {
        const char* what;
        std::string box;
        uint32_t error;
        std::vector<uint32_t> warnings;
    } cases[] = {
        {"hint list of 10 bytes", Raw("hint", "ab"), 0, {kWarningStrayBytes}},
        {"elst count above the limit", Full("elst", 0, 0, U32(100000001)), kErrorCountTooLarge, {}},
        {"elst short entries", Full("elst", 1, 0, U32(1) + std::string(12, '\0')), kErrorBeyondEnd, {}},
        {"tkhd too short", Full("tkhd", 0, 0, std::string(79, '\0')), kErrorBeyondEnd, {}},
        {"mdhd version 2", Full("mdhd", 2, 0, std::string(40, '\0')), kErrorUnsupportedVersion, {}},
        {"mdhd too short", Full("mdhd", 0, 0, std::string(19, '\0')), kErrorBeyondEnd, {}},
        {"hdlr too short", Full("hdlr", 0, 0, std::string(19, '\0')), kErrorBeyondEnd, {}},
        {"vmhd too short", Full("vmhd", 0, 1, std::string(7, '\0')), kErrorBeyondEnd, {}},
        {"dref version 2", Full("dref", 2, 0, U32(0)), kErrorUnsupportedVersion, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.codes.clear();
        ReadOne read(c.box, &w);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(w.codes, c.warnings);
    }
    ReadOne hint(Raw("hint", "ab"));
    ASSERT_NE(hint.as<TrackReferenceTypeBox>(), nullptr);
    EXPECT_TRUE(hint.as<TrackReferenceTypeBox>()->trackIDs().empty());
}

TEST(MediaBoxesTest, HandlerNames) {
    const std::string fixed = U32(0) + "vide" + std::string(12, '\0');
    struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"", ""}, {"Video", std::string("Video\0", 6)}, {std::string("Video\0", 6), std::string("Video\0", 6)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOne read(Full("hdlr", 0, 0, fixed + c.name));
        ASSERT_NE(read.as<HandlerBox>(), nullptr);
        EXPECT_EQ(read.as<HandlerBox>()->handlerType(), BoxType("vide"));
        const auto& name = read.as<HandlerBox>()->name();
        EXPECT_EQ(std::string(name.begin(), name.end()), c.expected);
    }
}

TEST(MediaBoxesTest, VideoHeaderIsWrittenWithColourZero) {
    ReadOne read(Full("vmhd", 0, 1, U16(64) + U16(1) + U16(2) + U16(3)));
    auto* vmhd = read.as<VideoMediaHeaderBox>();
    ASSERT_NE(vmhd, nullptr);
    EXPECT_EQ(vmhd->colour()[2], 3);
    MemoryMediaFile out;
    MediaFileStream stream(&out);
    VideoMediaHeaderBox written(&stream, nullptr);
    written.setOffset(0);
    written.write();
    EXPECT_EQ(out.bytes(), Full("vmhd", 0, 1, std::string(8, '\0')));
}

TEST(MediaBoxesTest, SampleEntriesWaitForTheHandler) {
    Built video(BoxType("vide"), 1);
    VideoDescriptionParams params = fillVideoDescription(BoxType("avc1"), 3, 160, 120);
    const uint8_t config[3] = {1, 2, 3};
    EXPECT_EQ(video.trak->addSampleDescription(new VideoSampleDescription(params, config)), 1u);
    EXPECT_EQ(video.trak->media()->sampleTable()->selectedDescriptionIndex(), 1u);
    video.trak->write();
    const std::string mdia = video.file.bytes().substr(video.trak->media()->start(), video.trak->media()->getSize());
    ReadOne read(mdia);
    auto* back = read.as<MediaBox>();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->sampleTable()->descriptions()->entries().size(), 1u);
    auto* d =
        dynamic_cast<VideoSampleDescription*>(back->sampleTable()->descriptions()->entries()[0]->getDescription());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->config, std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(d->handlerType, BoxType("vide"));
    // Without an hdlr the entries stay unread.
    const size_t hdlr = video.trak->media()->handler()->start() - video.trak->media()->start();
    const size_t hdlrSize = video.trak->media()->handler()->getSize();
    std::string withoutHandler = mdia.substr(0, hdlr) + mdia.substr(hdlr + hdlrSize);
    withoutHandler.replace(0, 4, U32(uint32_t(withoutHandler.size())));
    ReadOne bare(withoutHandler);
    ASSERT_NE(bare.as<MediaBox>(), nullptr);
    ASSERT_NE(bare.as<MediaBox>()->sampleTable(), nullptr);
    EXPECT_TRUE(bare.as<MediaBox>()->sampleTable()->descriptions()->entries().empty());
}

}  // namespace
