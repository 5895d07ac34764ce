// Wrapper chains served by Python's http.server on a free loopback port: how deep a chain is
// followed, a chain that loops, a missing hop, a hop that never answers, redirects. Every fetch
// and every error report the resolution makes is read back from the server's request log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "WrapperChainServer.h"
#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/CreativeRepackagingRequest.h"
#include "mediasdk/ads/TrackingMacros.h"
#include "mediasdk/ads/VastRequest.h"
#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/ads/ZandrelVastResolver.h"
#include "mediasdk/sdk/CountedHold.h"
#include "testpeers/waitfor.h"

namespace mediasdk {
namespace {

using namespace mediasdk::testing;

std::string vastDoc(const std::string& ads) { return "<VAST version='2.0'>" + ads + "</VAST>"; }

std::string inlineAd(const std::string& id) {
    return "<Ad id='" + id +
           "'><InLine><AdSystem>s</AdSystem><Creatives><Creative><Linear><Duration>00:00:10</Duration>"
           "<MediaFiles><MediaFile type='video/mp4' delivery='progressive'>http://m/" +
           id + ".mp4</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad>";
}

// A wrapper ad whose Error URL reports "/b?e=CODE&w=ID" to the server.
std::string wrapperAd(const WrapperChainServer& server, const std::string& id, const std::string& tag) {
    return "<Ad id='" + id + "'><Wrapper><AdSystem>s</AdSystem><VASTAdTagURI><![CDATA[" + tag +
           "]]></VASTAdTagURI><Error><![CDATA[" + server.url("/b?e=[ERRORCODE]&w=" + id) + "]]></Error></Wrapper></Ad>";
}

// Told once, on the request's strand.
class Outcome final : public VastRequestOwner {
public:
    void onRequestComplete(VastRequest* request) override {
        std::vector<std::string> media;
        if (VastAdList* list = request->resultList()) {
            for (const SdkRef<VastAd>& ad : list->getPlayableAds())
                for (const SdkRef<VastAdData>& data : ad->inLineList)
                    if (data->linear && !data->linear->mediaFiles.empty())
                        media.push_back(s(data->linear->mediaFiles[0].url));
        }
        finish("complete", media);
    }
    void onRequestFailed(int32_t code, VastRequest*) override { finish("failed " + std::to_string(code), {}); }

    // The outcome and the media of the playable ads, once told (empty after a minute).
    std::pair<std::string, std::vector<std::string>> wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_told.wait_for(lock, std::chrono::seconds(60), [&] { return !m_result.empty(); });
        return {m_result, m_media};
    }

private:
    void finish(const std::string& result, const std::vector<std::string>& media) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
        m_media = media;
        m_told.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_told;
    std::string m_result;
    std::vector<std::string> m_media;
};

class WrapperChainTest : public WrapperChainSuite {
protected:
    // Fetches url as a top-level ad tag and waits for the request's owner to be told.
    static std::pair<std::string, std::vector<std::string>> resolve(const std::string& url,
                                                                    AdRequestSettings* settings = nullptr) {
        // Error reports go on the tracking worker, which the first record starts.
        const TrackingUrlRecord starter(nullptr, u("http://unused/"), 0, false, false, 0);
        SdkRef<ZandretNetWorkerPool> pool =
            SdkRef<ZandretNetWorkerPool>::adopt(held(new ZandretNetWorkerPool(nullptr)));
        SdkRef<Outcome> outcome = SdkRef<Outcome>::adopt(held(new Outcome));
        auto result = [&] {
            SdkRef<VastRequest> request =
                SdkRef<VastRequest>::adopt(held(new VastRequest(outcome.get(), pool.get(), settings)));
            kernel::UTF8String tag = u(url);
            request->fetch(&tag);
            return outcome->wait();
        }();
        // The pool goes last, on this thread: its destruction joins its workers.
        outcome.reset();
        pool.reset();
        return result;
    }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::string> repeated(const std::string& line, size_t n) { return std::vector<std::string>(n, line); }

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// tag0.xml to tag<wrappers - 1>.xml are wrappers "tag" "w" i, each naming the next document;
// the last document is an InLine. Returns the first document's URL.
std::string serveChain(const WrapperChainServer& server, const std::string& tag, int wrappers) {
    for (int i = 0; i < wrappers; ++i)
        server.serve(tag + std::to_string(i) + ".xml",
                     vastDoc(wrapperAd(server, tag + "w" + std::to_string(i),
                                       server.url("/doc/" + tag + std::to_string(i + 1) + ".xml"))));
    server.serve(tag + std::to_string(wrappers) + ".xml", vastDoc(inlineAd(tag + "end")));
    return server.url("/doc/" + tag + "0.xml");
}

TEST_F(WrapperChainTest, FiveHopsAreFollowedAndASixthIsNot) {
    // Five wrappers: the top document and five hops reach the InLine.
    const auto [reached, reachedMedia] = resolve(serveChain(*server, "deep5-", 5));
    EXPECT_EQ(reached, "complete");
    EXPECT_EQ(reachedMedia, std::vector<std::string>{"http://m/deep5-end.mp4"});
    std::vector<std::string> fetched;
    for (int i = 0; i < 6; ++i) fetched.push_back("/doc/deep5-" + std::to_string(i) + ".xml 200");
    EXPECT_EQ(sorted(server->linesOf("deep5-", 6)), sorted(fetched));

    // Six wrappers: the sixth hop is not taken; the wrapper left unfollowed, and each wrapper
    // above it that got no ad, report 303.
    const auto [cut, cutMedia] = resolve(serveChain(*server, "deep6-", 6));
    EXPECT_EQ(cut, "complete");
    EXPECT_TRUE(cutMedia.empty());
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
        expected.push_back("/doc/deep6-" + std::to_string(i) + ".xml 200");
        expected.push_back("/b?e=303&w=deep6-w" + std::to_string(i) + " 204");
    }
    EXPECT_EQ(sorted(server->linesOf("deep6-", expected.size())), sorted(expected));
}

// With the settings' repackaging switch on, the request waits for the repackaged copy of each
// playable ad's creative: its owner hears once the check answered, and the ad plays the copy.
// Off, or with the format already played, nothing is asked.
TEST_F(WrapperChainTest, TheRequestWaitsForTheRepackagedCopiesItsSettingsAskFor) {
    const std::string top = serveChain(*server, "repack", 1);
    const std::string port = server->url("").substr(server->url("").rfind(':') + 1);
    struct Row {
        const char* name;
        bool enabled;
        const char* format;
        bool asked;
    };
    const Row rows[] = {
        {"switch on", true, "application/x-mpegURL", true},
        {"switch off", false, "application/x-mpegURL", false},
        {"already in the format", true, "video/mp4", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CreativeRepackagingRequest::clearCache();
        const size_t seen = server->linesOf("/headers/pass", 0).size();
        AdRequestSettings settings;
        settings.creativeRepackagingEnabled = row.enabled;
        settings.creativeRepackagingFormat = u(row.format);
        settings.zoneId = u("z");
        settings.domain = u("localhost:" + port);
        settings.creativeRepackagingDomain = u(server->url("/headers/pass?"));
        const auto [outcome, media] = resolve(top, &settings);
        EXPECT_EQ(outcome, "complete");
        ASSERT_EQ(media.size(), 1u);
        if (row.asked) {
            EXPECT_EQ(media[0].rfind(server->url("/headers/pass?3.1/z/"), 0), 0u) << media[0];
            EXPECT_EQ(server->linesOf("/headers/pass", seen + 1).size(), seen + 1);
        } else {
            EXPECT_EQ(media[0], "http://m/repackend.mp4");
            EXPECT_EQ(server->linesOf("/headers/pass", 0).size(), seen);
        }
    }
}

TEST_F(WrapperChainTest, TwoWrappersNamingEachOtherStopWhenTheHopsRunOut) {
    server->serve("loopa.xml", vastDoc(wrapperAd(*server, "loopa", server->url("/doc/loopb.xml"))));
    server->serve("loopb.xml", vastDoc(wrapperAd(*server, "loopb", server->url("/doc/loopa.xml"))));
    const auto [result, media] = resolve(server->url("/doc/loopa.xml"));
    EXPECT_EQ(result, "complete");
    EXPECT_TRUE(media.empty());
    const std::vector<std::string> expected = repeated("/doc/loopa.xml 200", 3) + repeated("/doc/loopb.xml 200", 3) +
                                              repeated("/b?e=303&w=loopa 204", 3) + repeated("/b?e=303&w=loopb 204", 3);
    EXPECT_EQ(sorted(server->linesOf("loop", expected.size())), sorted(expected));
}

// One document holding a wrapper whose hop goes wrong beside one that works: the broken one
// reports 301 and leaves no ad, the other plays.
struct BrokenHop {
    const char* name;
    std::string path;
    // What the server logs for the broken hop, beside the 301 report.
    std::vector<std::string> logged;
};

TEST_F(WrapperChainTest, AHopThatFailsReports301AndItsNeighbourStillPlays) {
    const BrokenHop hops[] = {
        {"missing", "/doc/hop-missing-none.xml", {"/doc/hop-missing-none.xml 404"}},
        // The client gives up after its time limit; the server holds the answer until then.
        {"slow", "/slow/hop-slow-late.xml", {"/slow/hop-slow-late.xml held"}},
        // More redirects than the HTTP client follows.
        {"redirectloop", "/loop/hop-redirectloop", repeated("/loop/hop-redirectloop 302", 21)},
    };
    for (const BrokenHop& hop : hops) {
        const std::string tag = std::string("hop-") + hop.name;
        server->serve(tag + "-late.xml", vastDoc(inlineAd(tag + "-late")));
        server->serve(tag + "-ok.xml", vastDoc(inlineAd(tag + "-ok")));
        const std::string top = server->serve(
            tag + "-top.xml", vastDoc(wrapperAd(*server, tag + "-broken", server->url(hop.path)) +
                                      wrapperAd(*server, tag + "-good", server->url("/doc/" + tag + "-ok.xml"))));
        const auto [result, media] = resolve(top);
        EXPECT_EQ(result, "complete") << hop.name;
        EXPECT_EQ(media, std::vector<std::string>{"http://m/" + tag + "-ok.mp4"}) << hop.name;
        const std::vector<std::string> expected =
            std::vector<std::string>{"/doc/" + tag + "-top.xml 200", "/doc/" + tag + "-ok.xml 200",
                                     "/b?e=301&w=" + tag + "-broken 204"} +
            hop.logged;
        EXPECT_EQ(sorted(server->linesOf(tag, expected.size())), sorted(expected)) << hop.name;
    }
}

TEST_F(WrapperChainTest, RedirectedHopsAreFollowedToTheirDocument) {
    server->serve("moved-end.xml", vastDoc(inlineAd("moved-end")));
    server->serve("moved-top.xml", vastDoc(wrapperAd(*server, "moved-w", server->url("/redirect/3/moved-end.xml"))));
    const auto [result, media] = resolve(server->url("/doc/moved-top.xml"));
    EXPECT_EQ(result, "complete");
    EXPECT_EQ(media, std::vector<std::string>{"http://m/moved-end.mp4"});
    const std::vector<std::string> expected = {"/doc/moved-top.xml 200",        "/redirect/3/moved-end.xml 302",
                                               "/redirect/2/moved-end.xml 302", "/redirect/1/moved-end.xml 302",
                                               "/redirect/0/moved-end.xml 302", "/doc/moved-end.xml 200"};
    EXPECT_EQ(server->linesOf("moved-", expected.size()), expected);
}

// A fetched document with nothing to follow is still checked before its owner hears of it: the
// Error URL of an InLine ad whose media cannot play is told 403 (with no fallback to take its
// place, the ad stays).
TEST_F(WrapperChainTest, AnUnplayableInLineOfAFetchedDocumentReports403) {
    const std::string bad = "<Ad id='bad' sequence='1'><InLine><AdSystem>s</AdSystem><Error><![CDATA[" +
                            server->url("/b?e=[ERRORCODE]&w=unplayable-bad") +
                            "]]></Error><Creatives><Creative><Linear><Duration>00:00:10</Duration><MediaFiles>"
                            "<MediaFile type='video/webm' delivery='progressive'>http://m/bad.webm</MediaFile>"
                            "</MediaFiles></Linear></Creative></Creatives></InLine></Ad>";
    const std::string top = server->serve("unplayable-top.xml", vastDoc(bad));
    AdRequestSettings settings;
    settings.validMimeTypes.push_back(u("video/mp4"));
    settings.fallbackOnInvalidCreative = true;
    const auto [result, media] = resolve(top, &settings);
    EXPECT_EQ(result, "complete");
    EXPECT_EQ(media, std::vector<std::string>{"http://m/bad.webm"});
    const std::vector<std::string> expected = {"/doc/unplayable-top.xml 200", "/b?e=403&w=unplayable-bad 204"};
    EXPECT_EQ(sorted(server->linesOf("unplayable-", expected.size())), sorted(expected));
}

TEST_F(WrapperChainTest, AMissingTopDocumentFailsTheRequestWithFive) {
    const auto [result, media] = resolve(server->url("/doc/top-none.xml"));
    EXPECT_EQ(result, "failed 5");
    EXPECT_EQ(server->linesOf("top-none", 1), std::vector<std::string>{"/doc/top-none.xml 404"});
}

// Told once how a resolver ended, with the media of its linear assets.
class ResolverOutcome final : public VastResolverListener {
public:
    void onResolverComplete(ZandrelVastResolver* resolver) override {
        std::vector<std::string> media;
        for (uint32_t i = 0; resolver->assets && i < resolver->assets->count(); ++i)
            for (uint32_t m = 0; m < (*resolver->assets)[i]->mediaFiles->count(); ++m)
                media.push_back(s((*(*resolver->assets)[i]->mediaFiles)[m].url));
        finish("complete", media);
    }
    void onResolverFailed(int32_t code, ZandrelVastResolver*) override { finish("failed " + std::to_string(code), {}); }
    std::pair<std::string, std::vector<std::string>> wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_told.wait_for(lock, std::chrono::seconds(60), [&] { return m_count > 0; });
        return {m_result + (m_count > 1 ? " twice" : ""), m_media};
    }

private:
    void finish(const std::string& result, const std::vector<std::string>& media) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_result = result;
        m_media = media;
        m_told.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_told;
    int m_count = 0;
    std::string m_result;
    std::vector<std::string> m_media;
};

using ZandrelVastResolverTest = WrapperChainSuite;

// Each row starts one resolver: an ad tag fetched (through a wrapper, or missing), or VAST data
// already read (or none, which fails without a request).
TEST_F(ZandrelVastResolverTest, StartFetchesOrResolvesAndBuildsTheAssets) {
    server->serve("res-inline.xml", vastDoc(inlineAd("res-a")));
    server->serve("res-wrap.xml", vastDoc(wrapperAd(*server, "res-w", server->url("/doc/res-inline.xml"))));
    SdkRef<VastAdList> readList;
    {
        SdkRef<ZandrelVastReader> reader = SdkRef<ZandrelVastReader>::adopt(held(new ZandrelVastReader(nullptr)));
        ASSERT_EQ(reader->read(u(vastDoc(inlineAd("res-read"))), readList.slot()), ZandrelVastReader::kRead);
    }
    const struct {
        const char* name;
        std::string tag;
        bool useReadList;
        std::string outcome;
        std::vector<std::string> media;
    } kCases[] = {
        {"inline", server->url("/doc/res-inline.xml"), false, "complete", {"http://m/res-a.mp4"}},
        {"wrapper", server->url("/doc/res-wrap.xml"), false, "complete", {"http://m/res-a.mp4"}},
        {"missing", server->url("/doc/res-none.xml"), false, "failed 3", {}},
        {"read list", "", true, "complete", {"http://m/res-read.mp4"}},
        {"no data", "", false, "failed 3", {}},
    };
    SdkRef<ZandretNetWorkerPool> pool = SdkRef<ZandretNetWorkerPool>::adopt(held(new ZandretNetWorkerPool(nullptr)));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SdkRef<ResolverOutcome> outcome = SdkRef<ResolverOutcome>::adopt(held(new ResolverOutcome));
        {
            SdkRef<ZandrelVastResolver> resolver =
                SdkRef<ZandrelVastResolver>::adopt(held(new ZandrelVastResolver(pool.get(), nullptr)));
            resolver->listener = SdkRef<VastResolverListener>::adopt(held<VastResolverListener>(outcome.get()));
            resolver->isAdTag = c.tag.empty() ? 0 : 1;
            resolver->adTagUri = u(c.tag);
            if (c.useReadList) resolver->vastData = SdkRef<VastObject>::adopt(held<VastObject>(readList.get()));
            resolver->start();
        }
        const auto [result, media] = outcome->wait();
        EXPECT_EQ(result, c.outcome);
        EXPECT_EQ(media, c.media);
    }
    // Only the three tags reached the server; the wrapper's hop is the fourth fetch.
    EXPECT_EQ(sorted(server->linesOf("/doc/res-", 4)), sorted({"/doc/res-inline.xml 200", "/doc/res-inline.xml 200",
                                                               "/doc/res-wrap.xml 200", "/doc/res-none.xml 404"}));
    pool.reset();
}

// A holder's list read as the answer to a wrapper with allowMultipleAds "true": a pod ad whose
// only media file is webm, and a standalone ad (an InLine with mp4, or a wrapper).
SdkRef<AdSourceResultHolder> holderOf(const std::string& standalone, AdRequestSettings* settings) {
    SdkRef<VastAd> parent = SdkRef<VastAd>::adopt(held(new VastAd(u("root"))));
    parent->wrapper = SdkRef<VastWrapper>::adopt(held(new VastWrapper));
    parent->wrapper->allowMultipleAds = u("true");
    const std::string pod =
        "<Ad id='pod' sequence='1'><InLine><AdSystem>s</AdSystem><Creatives><Creative><Linear>"
        "<Duration>00:00:10</Duration><MediaFiles><MediaFile type='video/webm' delivery='progressive'>"
        "http://m/pod.webm</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad>";
    SdkRef<ZandrelVastReader> reader =
        SdkRef<ZandrelVastReader>::adopt(held(new ZandrelVastReader(settings, parent.get())));
    SdkRef<AdSourceResultHolder> holder = SdkRef<AdSourceResultHolder>::adopt(held(new AdSourceResultHolder));
    EXPECT_EQ(reader->read(u(vastDoc(pod + standalone)), holder->list.slot()), ZandrelVastReader::kRead);
    return holder;
}

std::vector<std::string> selectionOf(const AdSourceResultHolder* holder) {
    std::vector<std::string> out;
    for (const SdkRef<VastAd>& ad : holder->list->getPlayableAds())
        out.push_back(s(ad->id) + (ad->fallbackOnNoAdGiven ? (ad->fallbackOnNoAd ? " given on" : " given off") : ""));
    return out;
}

// Rows: whether the pod ad's fallback rule was given, and the standalone ad that can replace it.
TEST_F(ZandrelVastResolverTest, AHoldersListIsCheckedWithoutFollowingWrappers) {
    const std::string inlineStandalone = inlineAd("alone");
    const std::string wrapperStandalone = wrapperAd(*server, "hw", server->url("/doc/holder-never.xml"));
    const struct {
        const char* name;
        std::string standalone;
        bool given;
        bool playable;
        std::vector<std::string> selection;
    } kCases[] = {
        {"given", inlineStandalone, true, true, {"alone given on"}},
        {"by default", inlineStandalone, false, true, {"alone"}},
        {"a wrapper comes in", wrapperStandalone, true, false, {"hw given on"}},
    };
    SdkRef<ZandretNetWorkerPool> pool = SdkRef<ZandretNetWorkerPool>::adopt(held(new ZandretNetWorkerPool(nullptr)));
    SdkRef<Outcome> outcome = SdkRef<Outcome>::adopt(held(new Outcome));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        AdRequestSettings settings;
        settings.validMimeTypes.push_back(u("video/mp4"));
        settings.fallbackOnInvalidCreative = true;
        SdkRef<AdSourceResultHolder> holder = holderOf(c.standalone, &settings);
        VastAd* pod = holder->list->getPlayableAds().at(0).get();
        pod->fallbackOnNoAdGiven = c.given;
        pod->fallbackOnNoAd = c.given;
        SdkRef<VastRequest> request =
            SdkRef<VastRequest>::adopt(held(new VastRequest(outcome.get(), pool.get(), &settings)));
        EXPECT_EQ(request->resolveHolder(holder.get()), c.playable);
        EXPECT_EQ(selectionOf(holder.get()), c.selection);
    }
    SdkRef<VastRequest> request = SdkRef<VastRequest>::adopt(held(new VastRequest(outcome.get(), pool.get(), nullptr)));
    EXPECT_TRUE(request->resolveHolder(nullptr));
    SdkRef<AdSourceResultHolder> empty = SdkRef<AdSourceResultHolder>::adopt(held(new AdSourceResultHolder));
    EXPECT_TRUE(request->resolveHolder(empty.get()));
    // No wrapper was followed.
    EXPECT_TRUE(server->linesOf("holder-never", 0).empty());
    request.reset();
    outcome.reset();
    pool.reset();
}

// Settings that ask for stream copies of the creatives from the server's path.
AdRequestSettings repackagingSettings(const WrapperChainServer& server, const std::string& path) {
    const std::string port = server.url("").substr(server.url("").rfind(':') + 1);
    AdRequestSettings settings;
    settings.creativeRepackagingEnabled = true;
    settings.creativeRepackagingFormat = u("application/x-mpegURL");
    settings.zoneId = u("z");
    settings.domain = u("localhost:" + port);
    settings.creativeRepackagingDomain = u(server.url(path + "?"));
    return settings;
}

// A holder whose ad needs a repackaged copy waits for it and tells the owner; once the copy is
// remembered, the pass ends within the call and tells nobody.
TEST_F(ZandrelVastResolverTest, AHolderWaitsForTheCopiesItsListAsksFor) {
    CreativeRepackagingRequest::clearCache();
    AdRequestSettings settings = repackagingSettings(*server, "/headers/holder");
    SdkRef<ZandretNetWorkerPool> pool = SdkRef<ZandretNetWorkerPool>::adopt(held(new ZandretNetWorkerPool(nullptr)));
    const auto holderWithCopy = [&] {
        SdkRef<AdSourceResultHolder> holder = SdkRef<AdSourceResultHolder>::adopt(held(new AdSourceResultHolder));
        SdkRef<ZandrelVastReader> reader = SdkRef<ZandrelVastReader>::adopt(held(new ZandrelVastReader(&settings)));
        EXPECT_EQ(reader->read(u(vastDoc(inlineAd("hold"))), holder->list.slot()), ZandrelVastReader::kRead);
        return holder;
    };
    {
        SdkRef<Outcome> outcome = SdkRef<Outcome>::adopt(held(new Outcome));
        SdkRef<VastRequest> request =
            SdkRef<VastRequest>::adopt(held(new VastRequest(outcome.get(), pool.get(), &settings)));
        EXPECT_EQ(request->repackageHolder(nullptr), 0);
        SdkRef<AdSourceResultHolder> holder = holderWithCopy();
        EXPECT_EQ(request->repackageHolder(holder.get()), VastWrapperResolver::kPending);
        const auto [result, media] = outcome->wait();
        EXPECT_EQ(result, "complete");
        ASSERT_EQ(media.size(), 1u);
        EXPECT_EQ(media[0].rfind(server->url("/headers/holder?3.1/z/"), 0), 0u) << media[0];
    }
    struct Silent final : VastRequestOwner {
        void onRequestComplete(VastRequest*) override { ++told; }
        void onRequestFailed(int32_t, VastRequest*) override { ++told; }
        std::atomic<int> told{0};
    };
    SdkRef<Silent> silent = SdkRef<Silent>::adopt(held(new Silent));
    {
        SdkRef<VastRequest> request =
            SdkRef<VastRequest>::adopt(held(new VastRequest(silent.get(), pool.get(), &settings)));
        SdkRef<AdSourceResultHolder> holder = holderWithCopy();
        EXPECT_EQ(request->repackageHolder(holder.get()), 0);
        EXPECT_EQ(s(holder->list->getPlayableAds().at(0)->inLineList.at(0)->linear->mediaFiles.at(0).type),
                  "application/x-mpegURL");
    }
    EXPECT_EQ(silent->told, 0);
    EXPECT_EQ(server->linesOf("/headers/holder", 1).size(), 1u);

    // A fetched tag fills the holder it was fetched into.
    server->serve("holder-fetched.xml", vastDoc(inlineAd("fetched")));
    {
        SdkRef<Outcome> outcome = SdkRef<Outcome>::adopt(held(new Outcome));
        SdkRef<AdSourceResultHolder> holder = SdkRef<AdSourceResultHolder>::adopt(held(new AdSourceResultHolder));
        SdkRef<VastRequest> request =
            SdkRef<VastRequest>::adopt(held(new VastRequest(outcome.get(), pool.get(), nullptr)));
        kernel::UTF8String tag = u(server->url("/doc/holder-fetched.xml"));
        request->fetchInto(&tag, holder.get());
        EXPECT_EQ(outcome->wait().second, std::vector<std::string>{"http://m/fetched.mp4"});
        ASSERT_TRUE(holder->list);
        EXPECT_EQ(s(holder->list->allAds().at(0)->id), "fetched");
    }
    silent.reset();
    pool.reset();
}

// A list handed to resolve is resolved in place and stays the caller's: the owner's notice carries
// no result list. A holder the request works on is checked and repackaged before the owner hears.
TEST_F(ZandrelVastResolverTest, AResolvedListStaysWithItsCallerAndAHolderIsRepackagedFirst) {
    CreativeRepackagingRequest::clearCache();
    server->serve("kept-inline.xml", vastDoc(inlineAd("kept")));
    const auto readList = [&](const std::string& ads, AdRequestSettings* settings) {
        SdkRef<VastAdList> list;
        SdkRef<ZandrelVastReader> reader = SdkRef<ZandrelVastReader>::adopt(held(new ZandrelVastReader(settings)));
        EXPECT_EQ(reader->read(u(vastDoc(ads)), list.slot()), ZandrelVastReader::kRead);
        return list;
    };
    const auto firstMedia = [](VastAdList* list) {
        const VastAdRefs ads = list->getPlayableAds();
        if (ads.empty() || ads[0]->inLineList.empty() || !ads[0]->inLineList[0]->linear) return std::string();
        return s(ads[0]->inLineList[0]->linear->mediaFiles.at(0).url);
    };
    SdkRef<ZandretNetWorkerPool> pool = SdkRef<ZandretNetWorkerPool>::adopt(held(new ZandretNetWorkerPool(nullptr)));
    const std::string wrapper = wrapperAd(*server, "kept-w", server->url("/doc/kept-inline.xml"));
    for (const std::string& ads : {wrapper, inlineAd("plain")}) {
        SdkRef<Outcome> outcome = SdkRef<Outcome>::adopt(held(new Outcome));
        SdkRef<VastAdList> list = readList(ads, nullptr);
        {
            SdkRef<VastRequest> request =
                SdkRef<VastRequest>::adopt(held(new VastRequest(outcome.get(), pool.get(), nullptr)));
            request->resolve(list.get());
        }
        EXPECT_EQ(outcome->wait(), std::make_pair(std::string("complete"), std::vector<std::string>{}));
        EXPECT_EQ(firstMedia(list.get()), ads == wrapper ? "http://m/kept.mp4" : "http://m/plain.mp4");
    }

    AdRequestSettings settings = repackagingSettings(*server, "/headers/kept");
    SdkRef<Outcome> outcome = SdkRef<Outcome>::adopt(held(new Outcome));
    SdkRef<AdSourceResultHolder> holder = SdkRef<AdSourceResultHolder>::adopt(held(new AdSourceResultHolder));
    holder->list = readList(inlineAd("held"), &settings);
    SdkRef<VastAdList> list = readList(wrapper, &settings);
    {
        SdkRef<VastRequest> request =
            SdkRef<VastRequest>::adopt(held(new VastRequest(outcome.get(), pool.get(), &settings)));
        EXPECT_TRUE(request->resolveHolder(holder.get()));
        request->resolve(list.get());
    }
    const auto [result, media] = outcome->wait();
    EXPECT_EQ(result, "complete");
    // The notice carries the holder's list, whose ad now plays its repackaged copy.
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].rfind(server->url("/headers/kept?3.1/z/"), 0), 0u) << media[0];
    EXPECT_EQ(firstMedia(holder->list.get()), media[0]);
    outcome.reset();
    pool.reset();
}

}  // namespace
}  // namespace mediasdk
