// The single-file manifest over MP4 files that ffmpeg wrote (data/README.md), read from disk and
// served by nginx on a free loopback port, against ffprobe's reading of the same files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/manifest/progressive/ProgressiveManifest.h"
#include "mediasdk/manifest/progressive/ProgressiveManifestParser.h"
#include "mediasdk/manifest/progressive/ProgressivePeriod.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

using namespace mediasdk;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kNs = 1'000'000'000;

std::string dataPath(const std::string& name) {
    const char* root = std::getenv("QUENTH_TEST_DATA");
    return std::string(root != nullptr ? root : "data") + "/" + name;
}

// ffprobe's "key=value" lines for the entries asked for.
std::map<std::string, std::string> probe(const std::string& path, const std::string& entries) {
    const auto r = quenth::testpeers::RunProgram(
        {"/usr/bin/ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=noprint_wrappers=1", path}, 30s);
    std::map<std::string, std::string> out;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !out.count(line.substr(0, eq))) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

class ProgressiveManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgressiveManifestParser::install();
        engine = MediaEngine::instance();
        parser = static_cast<ProgressiveManifestParser*>(engine->createComponent(kProgressiveManifestParser));
        ASSERT_NE(parser, nullptr);
        source.captions = &captions;
    }
    void TearDown() override {
        if (manifest != nullptr) {
            manifest->releasePeriods();
            manifest->releaseRef();
        }
        if (parser != nullptr) engine->destroyComponent(parser);
        engine->release();
    }
    int32_t load(const std::string& url, int32_t kind = ProgressiveManifest::kLoadKind) {
        manifest = parser->createManifest(kind, kernel::UTF8String(url.size(), url.data()), &source, nullptr, false);
        kernel::UTF8String text;
        const int32_t result = manifest->parseManifest(nullptr, false, nullptr, &text, 7);
        EXPECT_EQ(std::string(text.c_str()), url);
        return result;
    }
    ProgressivePeriod* period(uint32_t i = 0) { return manifest->periods()[i]; }

    MediaEngine* engine = nullptr;
    ProgressiveManifestParser* parser = nullptr;
    ProgressiveManifest* manifest = nullptr;
    FakeStreamSource source;
    FakeCaptionSink captions;
};

// What each local file must give, checked against ffprobe's reading.
TEST_F(ProgressiveManifestTest, LocalFilesGiveTracksLengthCodecsAndBitrate) {
    const struct {
        const char* file;
        bool video;
        const char* codecPrefix;
    } files[] = {
        {"av.mp4", true, "avc1.42"},
        {"av_moov_at_end.mp4", true, "avc1.42"},
        {"audio_only.mp4", false, "mp4a.40.2"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const std::string path = dataPath(f.file);
        ASSERT_EQ(load(path), kStatusSuccess);
        EXPECT_TRUE(manifest->isParsed());
        EXPECT_FALSE(manifest->kindFlag());
        EXPECT_EQ(manifest->demuxerType(), ProgressiveManifest::kMP4DemuxerType);
        ASSERT_EQ(manifest->periods().count(), 1u);

        const auto format = probe(path, "format=duration,size");
        const auto stream = probe(path, std::string("stream=duration,width,height"));
        const double seconds = std::stod(stream.at("duration"));
        // The durations of the samples: for AAC that includes the priming frame the edit list hides.
        EXPECT_NEAR(double(manifest->duration()) / kNs, seconds, f.video ? 0.001 : 1024.0 / 44100 + 0.001);
        // Every byte of media over the length: a little below the file's own rate (the boxes).
        const double fileRate = std::stod(format.at("size")) * 8 / std::stod(format.at("duration"));
        EXPECT_LE(double(manifest->bitrate()), fileRate);
        EXPECT_GT(double(manifest->bitrate()), 0.8 * fileRate);

        ProgressiveProfile* profile = period()->profile();
        ASSERT_NE(profile, nullptr);
        EXPECT_TRUE(profile->isLoaded());
        EXPECT_EQ(profile->averageSegmentDuration(), 0);
        EXPECT_EQ(profile->descriptor.bandwidth, uint32_t(manifest->bitrate()));
        const std::string codecs = profile->descriptor.codecs;
        EXPECT_EQ(codecs, manifest->codecs());
        EXPECT_EQ(codecs.rfind(f.codecPrefix, 0), 0u) << codecs;
        EXPECT_EQ(profile->descriptor.audioOnly, !f.video);
        if (f.video) {
            EXPECT_EQ(codecs.substr(codecs.find(';') + 1), "mp4a.40.2");
            EXPECT_EQ(profile->descriptor.width, uint32_t(std::stoi(stream.at("width"))));
            EXPECT_EQ(profile->descriptor.height, uint32_t(std::stoi(stream.at("height"))));
        } else {
            EXPECT_EQ(codecs.find(';'), std::string::npos);
            EXPECT_EQ(profile->descriptor.width, 0u);
        }
        EXPECT_EQ(period()->trackLists()->video.count(), f.video ? 1u : 0u);
        EXPECT_EQ(period()->trackLists()->audio.count(), 1u);
        // The caption component's ten channels, none present in these files.
        ASSERT_EQ(period()->trackLists()->captions.count(), 10u);
        for (uint32_t i = 0; i < 10; ++i) EXPECT_FALSE(period()->trackLists()->captions[i]->available);
        EXPECT_EQ(period()->duration, manifest->duration());
        EXPECT_EQ(period()->tag, 7);

        manifest->releasePeriods();
        manifest->releaseRef();
        manifest = nullptr;
    }
}

TEST_F(ProgressiveManifestTest, TheOnlyFragmentIsTheWholeFile) {
    const std::string path = dataPath("av.mp4");
    ASSERT_EQ(load(path), kStatusSuccess);
    ProgressivePeriod* p = period();
    for (const auto& [offset, margin] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}}) {
        FragmentRequest request;
        EXPECT_EQ(p->nextFragment(&request, offset, margin), kStatusCurrentPeriodExpired) << offset << "," << margin;
        EXPECT_EQ(request.fragment, nullptr);
    }
    for (int round = 0; round < 2; ++round) {
        FragmentRequest request;
        ASSERT_EQ(p->nextFragment(&request, 0, 0), kStatusSuccess);
        EXPECT_TRUE(request.last);
        EXPECT_EQ(request.start, 0);
        EXPECT_EQ(request.duration, manifest->duration());
        EXPECT_EQ(request.endLimit, manifest->duration());
        EXPECT_EQ(request.manifest, manifest);
        const FragmentInfo* f = request.fragment;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->itemCount(), 1);
        EXPECT_EQ(std::string(f->url(0).c_str()), path);
        EXPECT_EQ(f->demuxerType(0), ProgressiveManifest::kMP4DemuxerType);
        int64_t offset = -1;
        int64_t length = -1;
        EXPECT_EQ(f->byteRange(0, &offset, &length), 0);
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(length, INT64_MAX);
        f->initRange(0, &offset, &length);
        EXPECT_EQ(length, kNoTime);
        EXPECT_EQ(f->duration(), manifest->duration());
    }
    int64_t position = -1;
    EXPECT_EQ(p->seek(kNs, &position, 0, 0, 0), kStatusSuccess);
    EXPECT_EQ(position, 0);  // timelineStart + 0: the demuxer finds the time in the file
    uint32_t changed = 9;
    bool pending = true;
    EXPECT_EQ(p->advance(0xffffffff, 1, 0, &changed, &pending, nullptr), kStatusEndOfPeriod);
    EXPECT_EQ(changed, 0u);
    EXPECT_FALSE(pending);
    StreamProfile* const* profiles = nullptr;
    EXPECT_EQ(p->profiles(nullptr, &profiles), 1u);
    EXPECT_EQ(profiles[0], p->currentProfile());
    EXPECT_EQ(p->trickProfiles(nullptr, &profiles), 0u);
    EXPECT_EQ(p->segmentBoundary(true, 0, 0), manifest->duration());
    EXPECT_EQ(p->segmentBoundary(false, 0, 0), 0);
    int32_t first = 0;
    int32_t last = 0;
    manifest->cueRange(0, kNs, &first, &last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -2);
    EXPECT_EQ(manifest->targetDurationMs(), 10000);
}

TEST_F(ProgressiveManifestTest, SplitsAndClonesLayPeriodsEndToEnd) {
    ASSERT_EQ(load(dataPath("av.mp4")), kStatusSuccess);
    const int64_t length = manifest->duration();
    period()->timelineStart = 5 * kNs;
    EXPECT_EQ(period()->split(0), nullptr);  // at the start: nothing to split
    EXPECT_EQ(period()->split(length), nullptr);
    ManifestPeriod* second = period()->split(kNs / 2);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(manifest->periods().count(), 2u);
    EXPECT_EQ(manifest->periods()[1], second);
    EXPECT_EQ(period(0)->duration, kNs / 2);
    EXPECT_EQ(second->start, kNs / 2);
    EXPECT_EQ(second->duration, length - kNs / 2);
    EXPECT_EQ(second->timelineStart, 5 * kNs);
    EXPECT_NE(second->id(), period(0)->id());

    // The time lies in the second period's [timelineStart, +duration) only after the first's.
    EXPECT_EQ(manifest->selectPeriodAt(5 * kNs + kNs / 2), 0);

    auto* copy = static_cast<ProgressiveManifest*>(manifest->clone(3));
    ASSERT_EQ(copy->periods().count(), 2u);
    EXPECT_EQ(copy->periods()[0]->timelineStart, 0);
    EXPECT_EQ(copy->periods()[1]->timelineStart, kNs / 2);
    EXPECT_EQ(copy->periods()[1]->tag, 3);
    EXPECT_EQ(copy->periods()[1]->owner, copy);
    EXPECT_EQ(copy->codecs(), manifest->codecs());
    EXPECT_EQ(copy->periods()[0]->trackLists()->captions.count(), 10u);
    copy->releasePeriods();
    copy->releaseRef();

    PeriodArray list;
    EXPECT_EQ(manifest->appendPeriodsTo(&list), kStatusSuccess);
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(manifest->removePeriod(second), kStatusSuccess);
    EXPECT_EQ(manifest->removePeriod(second), kStatusInvalidParameter);
    EXPECT_EQ(manifest->periods().count(), 1u);
    delete second;  // removed periods are the caller's
}

// Other load kinds read nothing: one empty period for the streaming source to play its own way.
TEST_F(ProgressiveManifestTest, AnotherKindDownloadsNothing) {
    ASSERT_EQ(load("http://127.0.0.1:9/nothing/here.mp4", 2), kStatusSuccess);
    EXPECT_FALSE(manifest->isParsed());
    EXPECT_EQ(manifest->codecs(), "html5");
    ASSERT_EQ(manifest->periods().count(), 1u);
    EXPECT_EQ(period()->duration, 0);
    FragmentRequest request;
    ASSERT_EQ(period()->nextFragment(&request, 0, 0), kStatusSuccess);
    EXPECT_EQ(request.fragment->demuxerType(0), ProgressiveManifest::kOtherDemuxerType);
    EXPECT_EQ(std::string(request.fragment->url(0).c_str()), "http://127.0.0.1:9/nothing/here.mp4");
    EXPECT_TRUE(captions.resets.empty());
}

// A file that cannot be opened fails with the source's reason and leaves no period; a file
// that opens but is no MP4 gives an empty period with parsed false.
TEST_F(ProgressiveManifestTest, UnreadableAndBadFiles) {
    quenth::testpeers::TempDirectory folder("progressive-bad");
    const fs::path bad = folder.Path() / "bad.mp4";
    {
        std::ofstream out(bad);
        out << std::string(4096, 'x');
    }
    EXPECT_EQ(load((folder.Path() / "missing.mp4").string()), kStatusFileNotFound);
    EXPECT_EQ(manifest->periods().count(), 0u);
    EXPECT_FALSE(manifest->isParsed());
    manifest->releaseRef();
    manifest = nullptr;

    EXPECT_EQ(load("ftp://127.0.0.1/a.mp4"), kStatusInvalidParameter);
    EXPECT_EQ(manifest->periods().count(), 0u);
    manifest->releaseRef();
    manifest = nullptr;

    ASSERT_EQ(load(bad.string()), kStatusSuccess);
    EXPECT_FALSE(manifest->isParsed());
    ASSERT_EQ(manifest->periods().count(), 1u);
    EXPECT_EQ(period()->duration, 0);
    EXPECT_EQ(manifest->codecs(), "html5");
}

TEST_F(ProgressiveManifestTest, FilesServedByNginx) {
    quenth::testpeers::TempDirectory www("progressive-www");
    for (const char* name : {"av.mp4", "audio_only.mp4"}) fs::copy_file(dataPath(name), www.Path() / name);
    quenth::testpeers::NginxFolderServer server("nginx-progressive", www.Path(),
                                                "    location /gone/ { return 503; }\n");
    QUENTH_START_PEER(server.Start());

    ASSERT_EQ(load(server.url("/av.mp4")), kStatusSuccess);
    EXPECT_TRUE(manifest->isParsed());
    const auto stream = probe(server.url("/av.mp4"), "stream=duration");
    EXPECT_NEAR(double(manifest->duration()) / kNs, std::stod(stream.at("duration")), 0.001);
    EXPECT_EQ(period()->profile()->descriptor.width, 96u);
    EXPECT_NE(manifest->codecs().find(";mp4a.40.2"), std::string::npos) << manifest->codecs();
    manifest->releasePeriods();
    manifest->releaseRef();
    manifest = nullptr;

    ASSERT_EQ(load(server.url("/audio_only.mp4")), kStatusSuccess);
    EXPECT_TRUE(period()->profile()->descriptor.audioOnly);
    manifest->releasePeriods();
    manifest->releaseRef();
    manifest = nullptr;

    for (const char* path : {"/missing.mp4", "/gone/av.mp4"}) {
        SCOPED_TRACE(path);
        const int32_t result = load(server.url(path));
        EXPECT_EQ(result, kStatusFileNotFound);  // the HTTP source's answer to 404 and 503
        EXPECT_EQ(manifest->periods().count(), 0u);
        manifest->releaseRef();
        manifest = nullptr;
    }
}

}  // namespace
