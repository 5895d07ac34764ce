#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LocalFileFixtures.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/FileLoader.h"
#include "mediasdk/net/FileLoaderJob.h"
#include "mediasdk/net/FileSource.h"

using namespace mediasdk;

namespace {

std::string text(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }
std::string body(MediaBuffer* b) {
    return b == nullptr ? "<null>" : std::string(reinterpret_cast<const char*>(b->data()), size_t(b->length()));
}

// A remote-like source under the HTTP type: its body is its URL's text after "body:", and it
// answers with validators as a server would.
struct FakeRemoteSource : ByteSource {
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        int inRequest = 0;
        int waitFor = 0;  // requests wait until this many are in flight at once
        std::vector<std::string> validatorsSent;
        int created = 0;
        FileLoader* cancelOnOpen = nullptr;
    };
    static inline Shared* s_shared = nullptr;

    static MediaComponent* construct(MediaEngine*) {
        std::lock_guard<std::mutex> lock(s_shared->mutex);
        ++s_shared->created;
        return new FakeRemoteSource();
    }
    int32_t open(const SourceOpenParams& params, NetworkingParams*) override {
        url = text(params.url);
        if (s_shared->cancelOnOpen != nullptr) s_shared->cancelOnOpen->setCancelled(true);
        return url.rfind("body:", 0) == 0 ? kSourceSuccess : kSourceFileNotFound;
    }
    kernel::UTF8String effectiveUrl() override { return u8(url + "#final"); }
    kernel::UTF8String lastModified() override { return u8("LM:" + url); }
    kernel::UTF8String entityTag() override { return u8("E:" + url); }
    void setLastModified(const kernel::UTF8String& v) override { record("lastModified " + text(v)); }
    void setEntityTag(const kernel::UTF8String& v) override { record("entityTag " + text(v)); }
    void setSink(ByteSink* s, void* arg) override {
        if (sink != nullptr) sink->connected(nullptr, arg);
        sink = s;
        if (s != nullptr) s->connected(this, arg);
    }
    void clearSink(ByteSink* s) override {
        if (sink == s) sink = nullptr;
    }
    int32_t read(int32_t) override { return kSourceInvalidOperation; }
    bool seek(int64_t) override { return false; }
    int32_t position(int64_t* p) override {
        *p = 0;
        return 0;
    }
    int32_t requestWholeFile() override {
        {
            std::unique_lock<std::mutex> lock(s_shared->mutex);
            ++s_shared->inRequest;
            s_shared->changed.notify_all();
            // Bounded only so that a loader running jobs one after another fails instead of hanging.
            if (!s_shared->changed.wait_for(lock, std::chrono::seconds(60),
                                            [] { return s_shared->inRequest >= s_shared->waitFor; }))
                return kSourceHttpTimeOut;
        }
        const std::string payload = url.substr(5);
        MediaBuffer* b = MediaBuffer::create(int32_t(payload.size()));
        if (!payload.empty()) std::memcpy(b->data(), payload.data(), payload.size());
        if (sink != nullptr) sink->deliver(b);
        b->release();
        return kSourceSuccess;
    }
    void record(const std::string& line) {
        std::lock_guard<std::mutex> lock(s_shared->mutex);
        s_shared->validatorsSent.push_back(line);  // set before the open, as a loader does
    }
    std::string url;
    ByteSink* sink = nullptr;
};

// Jobs share their caller's parameters, so their spans arrive from several threads.
struct RecordingTracer : EventTracer {
    void* begin(const char* name, const char* detail, int64_t*) override {
        std::lock_guard<std::mutex> lock(mutex);
        spans.push_back(std::string(name) + " " + detail);
        return this;
    }
    void end(void* token, int64_t* duration) override {
        std::lock_guard<std::mutex> lock(mutex);
        ended += token == this && *duration >= 0 ? 1 : 0;
    }
    std::mutex mutex;
    std::vector<std::string> spans;
    int ended = 0;
};

class FileLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeRemoteSource::s_shared = &shared;
        FileSource::install();
        MediaEngine::setComponentConstructor(kHTTPSource, &FakeRemoteSource::construct);
        engine = MediaEngine::instance();
        params.tracer = &tracer;
        ASSERT_FALSE(dir.path.empty());
    }
    void TearDown() override {
        MediaEngine::setComponentConstructor(kHTTPSource, nullptr);
        EXPECT_EQ(engine->registry()->count(), 0u);
        engine->release();
    }
    static SourceOpenParams manifest(const std::string& url) {
        SourceOpenParams p;
        p.url = u8(url);
        p.wholeFile = 1;
        p.allowCache = 0;
        return p;
    }
    FakeRemoteSource::Shared shared;
    MediaEngine* engine = nullptr;
    RecordingTracer tracer;
    NetworkingParams params;
    TempFolder dir;
};

}  // namespace

TEST_F(FileLoaderTest, LocalFilesLoadWhole) {
    FileLoader loader(engine, kFileSource, &params, nullptr);
    const std::string bytes = patternBytes(30000);
    int32_t status = -1;
    MediaBuffer* got = loader.load(manifest(dir.write("a.m3u8", bytes)), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(body(got), bytes);
    if (got != nullptr) got->release();
    EXPECT_EQ(text(loader.effectiveUrl()), dir.path + "/a.m3u8");
    ASSERT_EQ(tracer.spans.size(), 1u);
    EXPECT_EQ(tracer.spans[0], "utils.readFile " + dir.path + "/a.m3u8");
    EXPECT_EQ(tracer.ended, 1);

    struct Case {
        std::string name;
        bool wholeFile;
        int32_t status;
        std::string body;
    } cases[] = {
        {dir.write("empty.m3u8", ""), true, 0, "<null>"},  // an empty body is no buffer
        {dir.path + "/missing.m3u8", true, kSourceFileNotFound, "<null>"},
        {dir.write("pieces.bin", bytes), false, 0, bytes},  // 4 KiB pieces joined into one body
        {dir.write("big.bin", ""), true, kSourceOverflow, "<null>"},
    };
    ASSERT_EQ(truncate(cases[3].name.c_str(), FileSource::kWholeFileLimit + 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceOpenParams p = manifest(c.name);
        p.wholeFile = c.wholeFile ? 1 : 0;
        got = loader.load(p, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(body(got), c.body);
        if (got != nullptr) got->release();
    }
}

TEST_F(FileLoaderTest, CancelledLoadsEndWithAbortedAndMakeNoSource) {
    FileLoader loader(engine, kHTTPSource, &params, nullptr);
    loader.setCancelled(true);
    int32_t status = -1;
    EXPECT_EQ(loader.load(manifest("body:x"), &status), nullptr);
    EXPECT_EQ(status, FileLoader::kLoadAborted);
    EXPECT_EQ(shared.created, 0);

    // Cancelled while the source opens: the body is not requested.
    loader.setCancelled(false);
    shared.cancelOnOpen = &loader;
    EXPECT_EQ(loader.load(manifest("body:x"), &status), nullptr);
    EXPECT_EQ(status, FileLoader::kLoadAborted);
    EXPECT_EQ(shared.inRequest, 0);
    shared.cancelOnOpen = nullptr;

    FileLoader none(engine, kFileSinkType, &params, nullptr);
    EXPECT_EQ(none.load(manifest("body:x"), &status), nullptr);
    EXPECT_EQ(status, FileLoader::kLoadComponentCreationFailure);
}

TEST_F(FileLoaderTest, ValidatorsGoWithReloadsOfTheirUrlOnly) {
    FileLoader loader(engine, kHTTPSource, &params, nullptr);
    loader.setLastUrl(u8("body:master"));
    int32_t status = -1;
    auto loadBody = [&](const std::string& url) {
        MediaBuffer* b = loader.load(manifest(url), &status);
        const std::string out = body(b);
        if (b != nullptr) b->release();
        return out;
    };
    EXPECT_EQ(loadBody("body:master"), "master");
    EXPECT_TRUE(shared.validatorsSent.empty()) << "nothing known yet";
    EXPECT_EQ(text(loader.entityTag()), "E:body:master");
    EXPECT_EQ(text(loader.effectiveUrl()), "body:master#final");

    EXPECT_EQ(loadBody("body:master"), "master");
    EXPECT_EQ(shared.validatorsSent,
              (std::vector<std::string>{"lastModified LM:body:master", "entityTag E:body:master"}));

    EXPECT_EQ(loadBody("body:other"), "other");
    EXPECT_EQ(shared.validatorsSent.size(), 2u) << "another URL sends none";
    EXPECT_EQ(text(loader.entityTag()), "E:body:master") << "and leaves the stored ones";
    EXPECT_EQ(text(loader.lastModified()), "LM:body:master");

    ByteSource* opened = loader.openSource(manifest("body:master"));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(shared.validatorsSent.back(), "entityTag E:body:master");
    opened->release();
    EXPECT_EQ(loader.openSource(manifest("missing")), nullptr);
}

TEST_F(FileLoaderTest, TwoJobsRunAtOnceEachWithItsOwnBody) {
    FileLoader loader(engine, kHTTPSource, &params, nullptr);
    shared.waitFor = 2;  // neither request finishes before the other has started
    FileLoaderJob a(loader, manifest("body:first playlist"));
    FileLoaderJob b(loader, manifest("body:second playlist"));
    MediaBuffer* got = nullptr;
    EXPECT_EQ(a.result(&got), FileLoader::kLoadGenericError) << "not started, not finished";
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    a.wait();
    b.wait();
    EXPECT_EQ(a.result(&got), 0);
    EXPECT_EQ(body(got), "first playlist");
    if (got != nullptr) got->release();
    EXPECT_EQ(b.result(&got), 0);
    EXPECT_EQ(body(got), "second playlist");
    if (got != nullptr) got->release();
    EXPECT_EQ(b.result(&got), 0);
    EXPECT_EQ(got, nullptr) << "the body is handed out once";
}

TEST_F(FileLoaderTest, JobsOverLocalFilesAndCancelledJobs) {
    FileLoader loader(engine, kFileSource, &params, nullptr);
    std::vector<std::string> bodies;
    std::vector<std::unique_ptr<FileLoaderJob>> jobs;
    for (unsigned i = 0; i < 3; ++i) {
        bodies.push_back(patternBytes(20000 + i * 1000, i));
        jobs.push_back(std::make_unique<FileLoaderJob>(
            loader, manifest(dir.write("rendition" + std::to_string(i) + ".m3u8", bodies.back()))));
    }
    FileLoaderJob cancelled(loader, manifest(dir.write("c.m3u8", "x")));
    cancelled.loader()->setCancelled(true);
    ASSERT_TRUE(cancelled.start());
    for (auto& job : jobs) ASSERT_TRUE(job->start());
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i]->wait();
        MediaBuffer* got = nullptr;
        EXPECT_EQ(jobs[i]->result(&got), 0);
        EXPECT_EQ(body(got), bodies[i]);
        if (got != nullptr) got->release();
    }
    cancelled.wait();
    MediaBuffer* got = nullptr;
    EXPECT_EQ(cancelled.result(&got), FileLoader::kLoadAborted);
    EXPECT_EQ(got, nullptr);
    EXPECT_FALSE(loader.cancelled()) << "a job's loader is its own";
}
