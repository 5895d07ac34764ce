#include <functional>
#include <stdexcept>
#include <typeinfo>

#include "BoxTestUtil.h"
#include "media/boxes/FragmentBoxes.h"
#include "media/boxes/MediaBoxes.h"
#include "media/boxes/MovieBoxes.h"
#include "media/boxes/Recording.h"
#include "media/boxes/SampleDescriptionBox.h"
#include "media/boxes/SampleTableBoxes.h"
#include "media/boxes/SampleTimingBoxes.h"
#include "media/boxes/TrackBoxes.h"

namespace {

using namespace boxtest;

struct Released {
    int calls = 0;
    static void Release(void* self, const uint8_t*) { ++static_cast<Released*>(self)->calls; }
};

// A recording in memory through the recording interface, with the recorder's track settings.
struct Recording {
    MemoryMediaFile file;
    MovieWriterHandle movie;
    TrackHandle* video = nullptr;
    TrackHandle* audio = nullptr;
    SampleDescriptionHandle videoDescription;
    Released released;
    std::vector<uint8_t> payload = std::vector<uint8_t>(64, 0x5A);

    explicit Recording(bool fragmented = false, uint32_t editCapacity = 50, bool withAudio = false) {
        movie.open(&file, fillMovieParams(fragmented, 0, {}, {}, 1, 1, 1000, MediaTime{}), nullptr);
        const char name[] = "VideoHandler";
        TrackParams params =
            fillTrackParams(BoxType("vide"), 1, 1000, {}, {}, MediaTime{}, 160, 120, 0, "eng", sizeof name - 1, 0);
        video = addTrack(movie, params, fillTrackCapacityParams(1, editCapacity, 1000), 100,
                         reinterpret_cast<const uint8_t*>(name));
        if (withAudio) {
            TrackParams sound = fillTrackParams(BoxType("soun"), 1, 44100, {}, {}, MediaTime{}, 0, 0, 1, "eng", 0, 0);
            audio = addTrack(movie, sound, fillTrackCapacityParams(1, 10000, 10000), 100, nullptr);
            const uint8_t asc[2] = {0x12, 0x10};
            AudioDescriptionParams a = fillAudioDescription(BoxType("mp4a"), 2, 44100, 2, 16);
            selectSampleDescription(movie, audio, setSampleDescription(movie, audio, a, SampleBuffer{asc}));
        }
        const uint8_t config[4] = {1, 2, 3, 4};
        VideoDescriptionParams d = fillVideoDescription(BoxType("avc1"), 4, 160, 120);
        videoDescription = setSampleDescription(movie, video, d, SampleBuffer{config});
        selectSampleDescription(movie, video, videoDescription);
    }
    uint32_t write(TrackHandle* track, uint64_t timeMs, uint32_t kind, uint32_t size = 10) {
        const uint32_t handler = track == audio ? BoxType("soun") : BoxType("vide");
        return CodeOf([&] {
            writeSample(movie, track, SampleBuffer{payload.data(), &released, &Released::Release},
                        fillSampleParams(handler, size, MediaTime{timeMs, 1000}, kind));
        });
    }
};

// The file read back through our own reader.
struct ReadBack {
    MemoryMediaFile file;
    MediaFileStream stream{&file};
    RootBox root{&stream, nullptr, nullptr};
    std::vector<std::string> top;
    std::vector<uint64_t> offsets;
    uint32_t error = 0;

    explicit ReadBack(const std::string& bytes) : file(bytes) {
        error = CodeOf([&] {
            for (size_t i = 0; Box* box = root.getChild(i); ++i) {
                top.push_back(bytes.substr(box->start() + 4, 4));
                offsets.push_back(box->start());
            }
        });
    }
    MovieBox* movie() const { return dynamic_cast<MovieBox*>(root.movie()); }
    TrackBox* track(size_t i) const { return dynamic_cast<TrackBox*>(movie()->tracks()[i]); }
    std::vector<std::vector<int64_t>> edits(size_t i) const {
        std::vector<std::vector<int64_t>> out;
        for (const EditListEntry& e : track(i)->editList()->entries()) {
            out.push_back({int64_t(e.segmentDuration), e.mediaTime, e.rateInteger});
        }
        return out;
    }
    std::vector<uint64_t> decodeTimes(size_t i) const {
        std::vector<uint64_t> times;
        for (const TimeToSampleEntry& e : track(i)->media()->sampleTable()->timeToSample()->entries()) {
            for (uint32_t k = 0; k < e.sampleCount; ++k)
                times.push_back(e.startDecodeTime + uint64_t{k} * e.sampleDelta);
        }
        return times;
    }
};

using Edits = std::vector<std::vector<int64_t>>;

TEST(MovieWriterTest, ProgressiveLayout) {
    Recording r;
    EXPECT_EQ(r.write(r.video, 0, kSampleSync), 0u);
    EXPECT_EQ(r.write(r.video, 40, kSampleOrdinary), 0u);
    r.movie.close();
    EXPECT_EQ(r.released.calls, 2);
    ReadBack back(r.file.bytes());
    ASSERT_EQ(back.error, 0u);
    ASSERT_EQ(back.top, std::vector<std::string>({"ftyp", "moov", "mdat"}));
    EXPECT_EQ(back.offsets[1], 28u);
    auto* ftyp = dynamic_cast<FileTypeBox*>(back.root.getChild(0));
    EXPECT_EQ(ftyp->majorBrand(), BoxType("z4v "));
    EXPECT_EQ(ftyp->compatibleBrands(), std::vector<uint32_t>({BoxType("isom"), BoxType("mp42"), BoxType("m4v ")}));
    EXPECT_EQ(back.offsets[2], 28 + back.movie()->getSize());
    EXPECT_EQ(back.edits(0), (Edits{{41, 0, 1}}));
    EXPECT_EQ(back.track(0)->media()->header()->duration(), 41u);
    EXPECT_EQ(back.track(0)->getDuration(), 41u);
    EXPECT_EQ(back.movie()->header()->duration(), 41u);
    EXPECT_EQ(back.movie()->header()->nextTrackID(), 2u);
    SampleTableBox* stbl = back.track(0)->media()->sampleTable();
    EXPECT_EQ(stbl->sampleSizes()->sizes(), std::vector<uint32_t>({10, 10}));
    EXPECT_EQ(stbl->largeChunkOffsets()->offsets(), std::vector<uint64_t>({back.offsets[2] + 16}));
    EXPECT_EQ(stbl->syncSamples()->samples(), std::vector<uint32_t>({1}));
    EXPECT_EQ(back.decodeTimes(0), std::vector<uint64_t>({0, 40}));
    EXPECT_EQ(back.track(0)->media()->handler()->name().size(), 13u);
    // The mdat carries the 64-bit size.
    EXPECT_EQ(At32(r.file.bytes(), back.offsets[2]), 1u);
    EXPECT_EQ(At64(r.file.bytes(), back.offsets[2] + 8), 16u + 20);
}

TEST(MovieWriterTest, TimelineGapsBecomeEdits) {
    {
        SCOPED_TRACE("first sample at 500");
        Recording r;
        EXPECT_EQ(r.write(r.video, 500, kSampleSync), 0u);
        r.movie.close();
        ReadBack back(r.file.bytes());
        // The leading empty edit comes first: no edit of length 0 ahead of it.
        EXPECT_EQ(back.edits(0), (Edits{{500, 4294967295, 1}, {1, 0, 1}}));
        EXPECT_EQ(back.decodeTimes(0), std::vector<uint64_t>({0}));
    }
    {
        SCOPED_TRACE("end marker at 1000, then a sample at 1500");
        Recording r;
        EXPECT_EQ(r.write(r.video, 0, kSampleSync), 0u);
        EXPECT_EQ(r.write(r.video, 500, kSampleOrdinary), 0u);
        EXPECT_EQ(r.write(r.video, 1000, kSampleEndMarker, 0), 0u);
        EXPECT_EQ(r.write(r.video, 1500, kSampleSync), 0u);
        EXPECT_EQ(r.write(r.video, 1540, kSampleOrdinary), 0u);
        r.movie.close();
        EXPECT_EQ(r.released.calls, 5);
        ReadBack back(r.file.bytes());
        EXPECT_EQ(back.edits(0), (Edits{{1000, 0, 1}, {500, 4294967295, 1}, {41, 1000, 1}}));
        EXPECT_EQ(back.decodeTimes(0), std::vector<uint64_t>({0, 500, 1000, 1040}));
        EXPECT_EQ(back.movie()->header()->duration(), 1541u);
    }
    {
        SCOPED_TRACE("no room for the gap's edit and the closing one");
        Recording r(false, 0);
        EXPECT_EQ(r.write(r.video, 500, kSampleSync), kErrorEditListFull);
        EXPECT_EQ(r.movie.get()->state(), MovieWriter::kFailed);
        EXPECT_EQ(r.write(r.video, 600, kSampleSync), kErrorInvalidArgument);
        EXPECT_EQ(CodeOf([&] { r.movie.flush(); }), kErrorNotOpen);
        EXPECT_EQ(r.released.calls, 2);
    }
}

TEST(MovieWriterTest, RefusalsThatLeaveTheWriterOpen) {
    Recording r;
    EXPECT_EQ(r.write(r.video, 100, kSampleSync), 0u);
    EXPECT_EQ(r.write(r.video, 50, kSampleOrdinary), kErrorTimeBackwards);
    EXPECT_EQ(r.write(r.video, 100 + 4294967296ull * 1, kSampleOrdinary), kErrorSampleGapTooLong);
    EXPECT_EQ(r.write(r.video, 120, kSampleOrdinary, 0), kErrorEmptySample);
    EXPECT_EQ(r.write(r.video, 120, kSampleSync, 0), kErrorEmptySample);
    EXPECT_EQ(CodeOf([&] {
                  writeSample(r.movie, r.video, SampleBuffer{r.payload.data(), &r.released, &Released::Release},
                              fillSampleParams(BoxType("soun"), 4, MediaTime{130, 1000}, 0));
              }),
              kErrorWrongHandler);
    EXPECT_EQ(r.movie.get()->state(), MovieWriter::kOpen);
    EXPECT_EQ(r.released.calls, 6);
    TrackParams late = fillTrackParams(BoxType("soun"), 1, 1000, {}, {}, MediaTime{}, 0, 0, 1, "eng", 0, 0);
    EXPECT_EQ(CodeOf([&] { addTrack(r.movie, late, fillTrackCapacityParams(1, 1, 10), 10, nullptr); }),
              kErrorTracksClosed);
    late.timescale = 0;
    EXPECT_EQ(CodeOf([&] { addTrack(r.movie, late, fillTrackCapacityParams(1, 1, 10), 10, nullptr); }),
              kErrorZeroTimescale);
    EXPECT_EQ(r.write(r.video, 140, kSampleOrdinary), 0u);
    r.movie.close();
    EXPECT_EQ(r.movie.get()->state(), MovieWriter::kFinished);
    // After the close nothing touches the file.
    const std::string closed = r.file.bytes();
    EXPECT_EQ(CodeOf([&] { r.movie.flush(); }), kErrorNotOpen);
    EXPECT_EQ(r.write(r.video, 200, kSampleOrdinary), kErrorInvalidArgument);
    EXPECT_EQ(CodeOf([&] {
                  addTrack(r.movie, fillTrackParams(BoxType("soun"), 1, 1000, {}, {}, {}, 0, 0, 1, "eng", 0, 0),
                           fillTrackCapacityParams(1, 1, 10), 10, nullptr);
              }),
              kErrorNotOpen);
    EXPECT_EQ(r.file.bytes(), closed);
}

TEST(MovieWriterTest, SampleNeedsADescription) {
    MemoryMediaFile file;
    MovieWriterHandle movie;
    movie.open(&file, fillMovieParams(false, 0, {}, {}, 1, 1, 1000, MediaTime{}), nullptr);
    TrackHandle* track = addTrack(movie, fillTrackParams(BoxType("vide"), 1, 1000, {}, {}, {}, 0, 0, 0, "eng", 0, 0),
                                  fillTrackCapacityParams(1, 1, 10), 10, nullptr);
    const uint8_t byte = 1;
    EXPECT_EQ(CodeOf([&] {
                  writeSample(movie, track, SampleBuffer{&byte}, fillSampleParams(BoxType("vide"), 1, {0, 1000}, 1));
              }),
              kErrorNoSampleDescription);
    EXPECT_EQ(movie.get()->state(), MovieWriter::kOpen);
    VideoDescriptionParams d = fillVideoDescription(BoxType("avc1"), 4, 16, 16);
    EXPECT_EQ(CodeOf([&] { setSampleDescription(movie, track, d, SampleBuffer{}); }), kErrorInvalidArgument);
    AudioDescriptionParams a = fillAudioDescription(BoxType("mp4a"), 0, 8000, 1, 16);
    EXPECT_EQ(CodeOf([&] { setSampleDescription(movie, track, a, SampleBuffer{}); }), kErrorWrongHandler);
    EXPECT_EQ(CodeOf([&] { setSampleDescription(movie, nullptr, d, SampleBuffer{}); }), kErrorInvalidArgument);
    EXPECT_EQ(CodeOf([&] { selectSampleDescription(movie, track, SampleDescriptionHandle{}); }), kErrorInvalidArgument);
    EXPECT_EQ(movie.get()->state(), MovieWriter::kOpen);
}

TEST(MovieWriterTest, EmptyMovies) {
    for (bool fragmented : {false, true}) {
        SCOPED_TRACE(fragmented);
        Recording r(fragmented);
        r.movie.close();
        ReadBack back(r.file.bytes());
        ASSERT_EQ(back.error, 0u);
        EXPECT_EQ(back.top, fragmented ? std::vector<std::string>({"ftyp", "moov", "mfra"})
                                       : std::vector<std::string>({"ftyp", "moov"}));
        EXPECT_EQ(back.movie()->getChild(back.movie()->childCount() - 1)->type(),
                  fragmented ? BoxType("mvex") : BoxType("trak"));
    }
}

TEST(MovieWriterTest, FragmentedLayoutAndRandomAccess) {
    Recording r(true, 50, true);
    EXPECT_EQ(r.write(r.video, 0, kSampleSync), 0u);
    EXPECT_EQ(r.write(r.audio, 0, kSampleSync, 7), 0u);
    EXPECT_EQ(r.write(r.video, 40, kSampleOrdinary), 0u);
    EXPECT_EQ(r.write(r.audio, 23, kSampleSync, 7), 0u);
    r.movie.flush();
    EXPECT_EQ(r.write(r.video, 80, kSampleSync), 0u);
    EXPECT_EQ(r.write(r.video, 120, kSampleOrdinary), 0u);
    r.movie.close();
    const std::string& bytes = r.file.bytes();
    ReadBack back(bytes);
    ASSERT_EQ(back.error, 0u);
    ASSERT_EQ(back.top, std::vector<std::string>({"ftyp", "moov", "mdat", "moof", "mdat", "moof", "mfra"}));
    // The index: the video track's two sync samples, each with the moof written after its mdat.
    const uint64_t mfra = back.offsets[6];
    EXPECT_EQ(bytes.substr(mfra + 12, 4), "tfra");
    EXPECT_EQ(At32(bytes, mfra + 20), 1u);
    EXPECT_EQ(At32(bytes, mfra + 28), 2u);
    EXPECT_EQ(std::vector<uint64_t>({At32(bytes, mfra + 32), At32(bytes, mfra + 36), At32(bytes, mfra + 40),
                                     At32(bytes, mfra + 44), At32(bytes, mfra + 48)}),
              std::vector<uint64_t>({0, back.offsets[3], 1, 1, 1}));
    EXPECT_EQ(At32(bytes, mfra + 56), back.offsets[5]);
    EXPECT_EQ(At32(bytes, bytes.size() - 4), bytes.size() - mfra);
    // Decode times run on across fragments; sample offsets point into the mdat before each moof.
    auto* second = dynamic_cast<MovieFragmentBox*>(back.root.getChild(5));
    ASSERT_NE(second, nullptr);
    TrackRunBox* run = second->findLastTrackRun(1);
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->records().size(), 2u);
    EXPECT_EQ(run->records()[0].decodeTime, 80u);
    EXPECT_EQ(run->records()[0].fileOffset, back.offsets[4] + 16);
    auto* first = dynamic_cast<MovieFragmentBox*>(back.root.getChild(3));
    // Interleaved audio puts the second video sample in a run of its own; its duration was patched
    // when the next fragment began.
    TrackRunBox* firstVideo = first->findLastTrackRun(1);
    ASSERT_EQ(firstVideo->records().size(), 1u);
    EXPECT_EQ(firstVideo->records()[0].decodeTime, 40u);
    EXPECT_EQ(firstVideo->records()[0].duration, 40u);
    EXPECT_EQ(first->findLastTrackRun(2)->records()[0].fileOffset, back.offsets[2] + 16 + 10 + 7 + 10);
    EXPECT_EQ(dynamic_cast<MovieFragmentHeaderBox*>(second->getChild(0))->sequenceNumber(), 2u);
}

TEST(MovieWriterTest, FragmentedDescriptionChangeCutsTheFragment) {
    Recording r(true);
    const uint8_t config[4] = {5, 6, 7, 8};
    EXPECT_EQ(r.write(r.video, 0, kSampleSync), 0u);
    // A second description fits the reserved bytes; adding it selects it, and since the track has
    // samples in the open fragment, that fragment ends.
    VideoDescriptionParams d = fillVideoDescription(BoxType("avc1"), 4, 160, 120);
    const SampleDescriptionHandle other = setSampleDescription(r.movie, r.video, d, SampleBuffer{config});
    EXPECT_EQ(other.description->index, 2u);
    EXPECT_EQ(r.movie.get()->fileEnd(), r.file.bytes().size());
    EXPECT_EQ(r.write(r.video, 40, kSampleSync), 0u);
    r.movie.close();
    ReadBack back(r.file.bytes());
    ASSERT_EQ(back.error, 0u);
    EXPECT_EQ(back.top, std::vector<std::string>({"ftyp", "moov", "mdat", "moof", "mdat", "moof", "mfra"}));
    auto* second = dynamic_cast<MovieFragmentBox*>(back.root.getChild(5));
    ASSERT_NE(second, nullptr);
    auto* traf = dynamic_cast<TrackFragmentBox*>(second->getChild(1));
    ASSERT_NE(traf, nullptr);
    EXPECT_EQ(traf->header()->descriptionIndex(), 2u);
    EXPECT_EQ(back.track(0)->media()->sampleTable()->descriptions()->entries().size(), 2u);
}

TEST(RecordingInterfaceTest, OpeningAndHandles) {
    MemoryMediaFile file;
    MovieWriterHandle movie;
    EXPECT_EQ(CodeOf([&] { movie.open(&file, fillMovieParams(false, 0, {}, {}, 1, 1, 0, {}), nullptr); }),
              kErrorZeroTimescale);
    EXPECT_TRUE(file.bytes().empty());
    EXPECT_EQ(movie.get(), nullptr);
    movie.open(&file, fillMovieParams(false, 0, {}, {}, 1, 1, 1000, {}), nullptr);
    ASSERT_NE(movie.get(), nullptr);
    {
        MovieWriterHandle copy = movie;
        EXPECT_EQ(copy.get(), movie.get());
    }
    EXPECT_EQ(movie.get()->state(), MovieWriter::kOpen);
    // Names get their terminating zero byte, counted in the length.
    const uint8_t eleven[11] = {'S', 'o', 'u', 'n', 'd', 'H', 'a', 'n', 'd', 'l', 'r'};
    const uint8_t twelve[12] = {'S', 'o', 'u', 'n', 'd', 'H', 'a', 'n', 'd', 'l', 'r', 0};
    TrackParams params = fillTrackParams(BoxType("soun"), 1, 44100, {}, {}, {}, 0, 0, 1, "eng", 11, 0);
    TrackHandle* a = addTrack(movie, params, fillTrackCapacityParams(1, 1, 10), 10, eleven);
    params.nameLength = 12;
    TrackHandle* b = addTrack(movie, params, fillTrackCapacityParams(1, 1, 10), 10, twelve);
    EXPECT_EQ(a->name, std::vector<uint8_t>(twelve, twelve + 12));
    EXPECT_EQ(b->name, std::vector<uint8_t>(twelve, twelve + 12));
    EXPECT_EQ(b->trackNumber, 2u);
    movie.reset(nullptr);  // the only reference: the writer is closed and destroyed
    EXPECT_EQ(movie.get(), nullptr);
    ReadBack back(file.bytes());
    EXPECT_EQ(back.top, std::vector<std::string>({"ftyp", "moov"}));
    EXPECT_EQ(back.movie()->tracks().size(), 2u);
}

TEST(RecordingInterfaceTest, ErrorCodesOfExceptions) {
    struct {
        std::function<void()> raise;
        uint32_t code;
    } cases[] = {
        {[] { throw Exception(1288); }, 1288},
        {[] { throw std::bad_alloc(); }, kErrorOutOfMemory},
        {[] { throw std::out_of_range("x"); }, kErrorStandardException},
        {[] { throw std::bad_cast(); }, kErrorStandardException},
        {[] { throw 5; }, kErrorUnknown},
    };
    for (const auto& c : cases) {
        uint32_t code = 0;
        try {
            c.raise();
        } catch (...) {
            code = errorCodeOfException();
        }
        EXPECT_EQ(code, c.code);
    }
}

TEST(RecordingInterfaceTest, ConfigurationBoxes) {
    const uint8_t sps[4] = {0x67, 0x42, 0xC0, 0x1E}, pps[2] = {0x68, 0xCE};
    AvcConfigRecord avc(66, 0xC0, 30, 4, 1, 1);
    EXPECT_EQ(avc.addSequenceParameterSet(sps, 4), 0u);
    EXPECT_EQ(avc.addSequenceParameterSet(sps, 4), kConfigTooManySequenceSets);
    EXPECT_EQ(avc.addPictureParameterSet(pps, 2), 0u);
    EXPECT_EQ(avc.addPictureParameterSet(pps, 2), kConfigTooManyPictureSets);
    uint8_t* out = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(buildAvcConfigBox(avc, &out, &size), 0u);
    const std::string box(reinterpret_cast<char*>(out), size);
    delete[] out;
    EXPECT_EQ(size, 25u);
    EXPECT_EQ(box, U32(25) + "avcC" + std::string("\x01\x42\xC0\x1E\xFF\xE1", 6) + U16(4) +
                       std::string(reinterpret_cast<const char*>(sps), 4) + "\x01" + U16(2) + "\x68\xCE");
    AvcConfigRecord missing(66, 0, 30, 4, 2, 1);
    missing.addSequenceParameterSet(sps, 4);
    missing.addPictureParameterSet(pps, 2);
    EXPECT_EQ(buildAvcConfigBox(missing, &out, &size), kConfigMissingSequenceSets);
    AvcConfigRecord noPicture(66, 0, 30, 4, 1, 1);
    noPicture.addSequenceParameterSet(sps, 4);
    EXPECT_EQ(buildAvcConfigBox(noPicture, &out, &size), kConfigMissingPictureSets);
    AvcConfigRecord badLength(66, 0, 30, 0, 0, 0);
    EXPECT_EQ(buildAvcConfigBox(badLength, &out, &size), kConfigInvalid);

    const uint8_t asc[2] = {0x12, 0x10};
    ASSERT_EQ(buildEsdsBox(EsdsConfig(asc, 2, 128000, 96000), &out, &size), 0u);
    const std::string esds(reinterpret_cast<char*>(out), size);
    delete[] out;
    EXPECT_EQ(size, 51u);
    EXPECT_EQ(esds.substr(0, 8), U32(51) + "esds");
    EXPECT_EQ(esds.substr(12, 5), std::string("\x03\x80\x80\x80\x22", 5));
    EXPECT_EQ(esds.substr(38), std::string("\x05\x80\x80\x80\x02\x12\x10\x06\x80\x80\x80\x01\x02", 13));
    std::vector<uint8_t> large(300 - 32, 0);
    ASSERT_EQ(buildEsdsBox(EsdsConfig(large.data(), uint32_t(large.size()), 0, 0), &out, &size), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 13, 4), std::string("\x80\x80\x82\x2C", 4));
    delete[] out;
}

}  // namespace
