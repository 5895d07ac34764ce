#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "BeaconServerSuite.h"
#include "SectionWriter.h"
#include "mediasdk/adsignal/SSAIAdTracker.h"
#include "mediasdk/adsignal/SSAINetWorker.h"
#include "mediasdk/adsignal/SSAIPingJob.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "mediasdk/adsignal/VastParser.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "testpeers/waitfor.h"

using namespace mediasdk;

using kernel::UTF8String;

namespace {

// What the jobs of one test report, in order; waits end on the report, the limit only bounds a
// failure.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;

    void add(const std::string& e) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
        changed.notify_all();
    }
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return events.size() >= n; });
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

class RecordingJob : public NetWorkerJob {
public:
    RecordingJob(Journal* journal, std::string name, std::string url, int64_t timeoutNs = SSAIPingJob::kTimeoutNs)
        : m_journal(journal), m_name(std::move(name)), m_url(std::move(url)), m_timeout(timeoutNs) {}
    ~RecordingJob() override { m_journal->add(m_name + " deleted"); }
    bool run(SSAIHttpRequest& request) override {
        m_journal->add(m_name + " run");
        return request.send(UTF8String::fromCString(m_url.c_str()), UTF8String::fromCString(""), false);
    }
    void onSuccess(SSAIHttpRequest& request) override {
        m_journal->add(m_name + " success " + std::to_string(request.status()));
    }
    void onFailure(SSAIHttpRequest& request) override {
        m_journal->add(m_name + " failure " + std::to_string(request.status()));
    }
    int64_t timeout() override { return m_timeout; }

private:
    Journal* m_journal;
    std::string m_name;
    std::string m_url;
    int64_t m_timeout;
};

// A peer that takes connections into its backlog and never answers.
class SilentPeer {
public:
    SilentPeer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
    }
    ~SilentPeer() { ::close(m_fd); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/stall"; }

private:
    int m_fd;
    uint16_t m_port = 0;
};

class SSAINetWorkerTest : public BeaconServerSuite {
protected:
    // The beacon lines this test added to the log.
    std::vector<std::string> newRequests() {
        std::vector<std::string> all = server->requests();
        return std::vector<std::string>(all.begin() + long(std::min(m_seen, all.size())), all.end());
    }
    // nginx logs a request after it has answered: the client may hear the answer first. The
    // bound only ends a failing run.
    std::vector<std::string> loggedRequests(size_t count) {
        return quenth::testpeers::WaitForEntries([this] { return newRequests(); }, count, std::chrono::seconds(60));
    }
    void SetUp() override { m_seen = server->requests().size(); }

    size_t m_seen = 0;
};

}  // namespace

TEST_F(SSAINetWorkerTest, JobsRunOneAtATimeInQueueOrder) {
    Journal journal;
    {
        SSAINetWorker worker;
        for (int i = 1; i <= 3; ++i)
            worker.enqueue(
                new RecordingJob(&journal, "j" + std::to_string(i), server->url("/b?n=" + std::to_string(i))));
        ASSERT_TRUE(worker.start());
        ASSERT_TRUE(journal.waitFor(9));
    }
    // Each job runs, ends and goes before the next one starts.
    EXPECT_EQ(journal.snapshot(),
              (std::vector<std::string>{"j1 run", "j1 success 204", "j1 deleted", "j2 run", "j2 success 204",
                                        "j2 deleted", "j3 run", "j3 success 204", "j3 deleted"}));
    EXPECT_EQ(loggedRequests(3), (std::vector<std::string>{"GET /b?n=1 204", "GET /b?n=2 204", "GET /b?n=3 204"}));
}

TEST_F(SSAINetWorkerTest, AnswersEndTheirJobOnce) {
    Journal journal;
    SSAINetWorker worker;
    ASSERT_TRUE(worker.start());
    worker.enqueue(new RecordingJob(&journal, "missing", server->url("/nothing-here")));
    worker.enqueue(new RecordingJob(&journal, "ok", server->url("/ok")));
    ASSERT_TRUE(journal.waitFor(6));
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"missing run", "missing failure 404", "missing deleted",
                                                            "ok run", "ok success 200", "ok deleted"}));
}

TEST_F(SSAINetWorkerTest, SilentPeerHoldsTheWorkerForTheJobsLimit) {
    SilentPeer silent;
    Journal journal;
    SSAINetWorker worker;
    ASSERT_TRUE(worker.start());
    worker.enqueue(new RecordingJob(&journal, "stalled", silent.url(), 200'000'000));
    worker.enqueue(new RecordingJob(&journal, "next", server->url("/b?after=stall")));
    ASSERT_TRUE(journal.waitFor(5));
    // The stalled job ends without a result; the next one goes out after it.
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"stalled run", "stalled deleted", "next run",
                                                            "next success 204", "next deleted"}));
    EXPECT_EQ(loggedRequests(1), (std::vector<std::string>{"GET /b?after=stall 204"}));
}

TEST_F(SSAINetWorkerTest, QueuedJobsAreDroppedUnsentWhenTheWorkerGoes) {
    SilentPeer silent;
    Journal journal;
    {
        SSAINetWorker worker;
        ASSERT_TRUE(worker.start());
        worker.enqueue(new RecordingJob(&journal, "stalled", silent.url()));
        ASSERT_TRUE(journal.waitFor(1));
        worker.enqueue(new RecordingJob(&journal, "queued", server->url("/b?never")));
    }
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"stalled run", "stalled deleted", "queued deleted"}));
    EXPECT_TRUE(newRequests().empty());
}

TEST_F(SSAINetWorkerTest, PingJobSendsAGet) {
    SSAINetWorker worker;
    ASSERT_TRUE(worker.start());
    Journal journal;
    worker.enqueue(new SSAIPingJob(UTF8String::fromCString(server->url("/b?ping=1").c_str())));
    worker.enqueue(new RecordingJob(&journal, "after", server->url("/b?ping=2")));
    ASSERT_TRUE(journal.waitFor(3));
    EXPECT_EQ(loggedRequests(2), (std::vector<std::string>{"GET /b?ping=1 204", "GET /b?ping=2 204"}));
}

TEST_F(SSAINetWorkerTest, PingURLSendsTheExpandedBeacon) {
    VastParser parser;
    parser.setContentPlayhead(90061001);
    parser.PingURL(
        UTF8String::fromCString(server->url("/b?p=[CONTENTPLAYHEAD]&e=[ERRORCODE]&c=[CACHEBUSTING]").c_str()));
    parser.PingURL(UTF8String::fromCString(server->url("/b?second").c_str()));
    const std::vector<std::string> lines = loggedRequests(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(GET /b\?p=01:01:01:001&e=&c=\d+ 204)"))) << lines[0];
    EXPECT_EQ(lines[1], "GET /b?second 204");
}

namespace {

// The marker cues of one stitched break with one ad, whose beacons go to the beacon server.
struct StitchedBreak {
    explicit StitchedBreak(const BeaconServer* server) : server(server) {}
    std::string track(const char* event, const char* name) const {
        return std::string("<Tracking event=\"") + event + "\">" + server->url(std::string("/b?e=") + name) +
               "</Tracking>";
    }
    static SdkRef<Metadata> cue(const char* type, const char* id, const std::string& xml) {
        SdkRef<Metadata> m;
        MetadataFactory* factory = nullptr;
        MetadataFactory::getInstance(&factory);
        factory->createMetadata(m.slot());
        m->setValue(UTF8String::fromCString("TYPE"), UTF8String::fromCString(type));
        m->setValue(UTF8String::fromCString("ID"), UTF8String::fromCString(id));
        m->setValue(UTF8String::fromCString("DURATION"), UTF8String::fromCString("30"));
        const std::string b64 = toBase64(std::vector<uint8_t>(xml.begin(), xml.end()));
        m->setValue(UTF8String::fromCString("DATA"), UTF8String(b64.size(), b64.data()));
        return m;
    }
    const BeaconServer* server;
    const std::string ad =
        "<r><AdTrackingFragment><VAST><Ad><InLine><Impression>" + server->url("/b?e=impression&p=[CONTENTPLAYHEAD]") +
        "</Impression><Creatives><Creative><Linear><TrackingEvents>" + track("complete", "complete") +
        track("thirdQuartile", "q3") + track("midpoint", "q2") + track("firstQuartile", "q1") +
        track("creativeView", "view") + track("start", "start") +
        "</TrackingEvents></Linear></Creative></Creatives></InLine></Ad></VAST></AdTrackingFragment></r>";
    const std::string pod = "<r><AdTrackingFragment><vmap:VMAP><vmap:AdBreak><vmap:TrackingEvents>"
                            "<vmap:Tracking event=\"breakStart\">" +
                            server->url("/b?e=breakStart") +
                            "</vmap:Tracking>"
                            "<vmap:Tracking event=\"breakEnd\">" +
                            server->url("/b?e=breakEnd") +
                            "</vmap:Tracking>"
                            "</vmap:TrackingEvents></vmap:AdBreak></vmap:VMAP></AdTrackingFragment></r>";
    const std::vector<std::string> beacons{"GET /b?e=breakStart 204", "GET /b?e=impression&p=01:02:03:004 204",
                                           "GET /b?e=start 204",      "GET /b?e=view 204",
                                           "GET /b?e=q1 204",         "GET /b?e=q2 204",
                                           "GET /b?e=q3 204",         "GET /b?e=complete 204",
                                           "GET /b?e=breakEnd 204"};
};

}  // namespace

// A stitched ad from its marker cues to the beacons in nginx's log, macros expanded.
TEST_F(SSAINetWorkerTest, TrackerFiresBreakAndAdBeaconsInOrder) {
    const StitchedBreak stitched(server);
    const auto cue = &StitchedBreak::cue;
    const std::string& pod = stitched.pod;
    const std::string& ad = stitched.ad;
    VastParser tracker;
    ASSERT_NE(tracker.processMarker(*cue("PodBegin", "pod", pod)), nullptr);
    ASSERT_NE(tracker.processMarker(*cue("AdBegin", "ad", ad)), nullptr);
    SSAIMarker* breakRecord = tracker.findMarker(UTF8String::fromCString("pod"), 0);
    SSAIMarker* adRecord = tracker.findMarker(UTF8String::fromCString("ad"), 2);
    tracker.setContentPlayhead(3723004);
    tracker.fireEvent(breakRecord, VastParser::BreakStart);
    tracker.fireEvent(adRecord, VastParser::AdStart);
    tracker.updateProgress(adRecord, 30);
    tracker.fireEvent(adRecord, VastParser::AdComplete);
    tracker.fireEvent(breakRecord, VastParser::BreakEnd);
    EXPECT_EQ(loggedRequests(9), stitched.beacons);
}

// The player's tracker behind its face: the markers' records answer the ids, and the beacons go
// out in order while the delivering thread reads the records and the event thread reports the
// ad's progress at the same time.
TEST_F(SSAINetWorkerTest, TheTrackerFaceTakesMarkersAndProgressFromTwoThreads) {
    const StitchedBreak stitched(server);
    SSAIAdTracker tracker;
    EXPECT_FALSE(tracker.addMarker(*StitchedBreak::cue("AdBegin", "none", ""))) << "a cue without data";
    ASSERT_TRUE(tracker.addMarker(*StitchedBreak::cue("PodBegin", "pod", stitched.pod)));
    ASSERT_TRUE(tracker.addMarker(*StitchedBreak::cue("AdBegin", "ad", stitched.ad)));
    AdBreak* adBreak = tracker.adBreakFor(UTF8String::fromCString("pod"));
    Ad* ad = tracker.adFor(UTF8String::fromCString("ad"));
    ASSERT_NE(adBreak, nullptr);
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(tracker.adBreakFor(UTF8String::fromCString("ad")), nullptr) << "an ad's record holds no break";
    EXPECT_EQ(tracker.adFor(UTF8String::fromCString("other")), nullptr);
    tracker.setMarkerTime(3723004);
    tracker.adBreakStarted(adBreak);
    tracker.adStarted(adBreak, ad);
    std::thread progress([&] {
        for (int percent = 0; percent <= 100; ++percent) tracker.adProgress(ad, percent);
    });
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(tracker.adFor(UTF8String::fromCString("ad")), ad);
        tracker.setMarkerTime(3723004);
    }
    progress.join();
    tracker.adCompleted(adBreak, ad);
    tracker.adBreakCompleted(adBreak);
    EXPECT_EQ(loggedRequests(9), stitched.beacons) << "each quartile once, in order";
}

// A player core made where the signalling library is installed tracks the stream's markers with
// that library's tracker, created with the core: its beacons reach the server.
TEST_F(SSAINetWorkerTest, APlayersCoreTracksItsMarkersWithTheLibrarysTracker) {
    KSDK* sdk = nullptr;
    ASSERT_EQ(KSDK::getInstance(&sdk), kSDKSuccess);
    installSignallingFactories();
    const StitchedBreak stitched(server);
    auto* core = new MediaPlayerCore(nullptr);
    core->addRef();
    auto* tracker = dynamic_cast<SSAIAdTracker*>(core->ssaiTracker());
    ASSERT_NE(tracker, nullptr);
    ASSERT_TRUE(tracker->addMarker(*StitchedBreak::cue("PodBegin", "pod", stitched.pod)));
    ASSERT_TRUE(tracker->addMarker(*StitchedBreak::cue("AdBegin", "ad", stitched.ad)));
    AdBreak* adBreak = tracker->adBreakFor(UTF8String::fromCString("pod"));
    Ad* ad = tracker->adFor(UTF8String::fromCString("ad"));
    ASSERT_NE(adBreak, nullptr);
    ASSERT_NE(ad, nullptr);
    tracker->setMarkerTime(3723004);
    tracker->adBreakStarted(adBreak);
    tracker->adStarted(adBreak, ad);
    for (int percent = 0; percent <= 100; ++percent) tracker->adProgress(ad, percent);
    tracker->adCompleted(adBreak, ad);
    tracker->adBreakCompleted(adBreak);
    EXPECT_EQ(loggedRequests(9), stitched.beacons);
    core->release();
}
