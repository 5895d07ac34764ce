// CPU time per second of 1080p HLS played from nginx by a compiled movie's SDK MediaPlayer into a
// MediaPlayerView on a StageVideo plane, beside the same SDK player driven from C++ and the
// streamer and presenter under it (both onto the same kind of view surface), and beside ffmpeg
// decoding the presentation from the same server (-f null).
// The players run at the pace of their audio output (the machine's clock), so each run lasts the
// presentation's length, and the movie's player steps its frames on that clock at 25 a second;
// ffmpeg runs as fast as it can. The movie's figure is the whole process (script, frame steps,
// the plane's pictures), as a player's would be. The figures mean something in the release
// preset only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/testing/ScriptedView.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/KSDKEventQueue.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/testing/PlaybackBenchPeer.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/MediaPlayerViewGlue.h"

namespace {

using playbackbench::kRunLimit;
using playbackbench::kSeconds;
using playbackbench::peer;
using playbackbench::Peer;

constexpr auto kFrameStep = std::chrono::milliseconds(40);

void installPlayback() {
    mediasdk::installPlaybackComponents();
    mediasdk::Presenter::install();
    MediaPlayerViewSurface::SetAudioOutputMaker([](ZvmCore*) -> std::unique_ptr<mediasdk::AudioOutput> {
        return std::make_unique<mediasdk::NullAudioOutput>();
    });
}

// The movie: its status listener takes the player from load to the end and traces each status.
const char* kMovie = R"(
package {
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEventType;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.MediaPlayerStatus;
import com.velnor.brandlo.mediacore.MediaPlayerView;
import com.velnor.brandlo.mediacore.MediaResource;
import com.velnor.brandlo.mediacore.MediaResourceType;
import com.velnor.brandlo.mediacore.events.MediaPlayerStatusChangeEvent;
import zorvel.display.Sprite;
import zorvel.events.Event;
// Dynamic: the benchmark finds the view as a plain property.
public dynamic class Main extends Sprite {
    private var player: MediaPlayer;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function frame(e: Event): void {
        if (player != null || stage.stageVideos.length == 0) return;
        player = new MediaPlayer(KSDK.kSDK.createDispatcher());
        var view: MediaPlayerView = new MediaPlayerView(stage.stageVideos[0]);
        view.width = 1920;
        view.height = 1080;
        addChild(view);
        player.view = view;
        this["shown"] = view;
        var self: Main = this;
        player.addEventListener(KSDKEventType.STATUS_CHANGED, function(s: MediaPlayerStatusChangeEvent): void {
            trace("status", s.status);
            if (s.status == MediaPlayerStatus.INITIALIZED) self.player.prepareToPlay(0);
            if (s.status == MediaPlayerStatus.PREPARED) self.player.play();
        });
        player.replaceCurrentResource(new MediaResource("@URL@", MediaResourceType.HLS, null));
    }
}
}
)";

class MoviePlayer final : public CorePlayer {
public:
    explicit MoviePlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr) {}
    int32_t GetTime() override { return now; }
    int32_t now = 1000;
};

// A view with one StageVideo plane.
class PlaneView final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool HasStageVideoHost() override { return true; }
    int32_t StageVideoPlaneCount() override { return 1; }
};

// The class-binding tag binding the document (character 0) to a class.
std::vector<uint8_t> documentBinding(const std::string& className) {
    std::vector<uint8_t> body(4 + className.size() + 1, 0);
    body[0] = 1;  // one entry, for character 0
    std::copy(className.begin(), className.end(), body.begin() + 4);
    return body;
}

std::vector<uint8_t> movieBytes(const std::string& url) {
    std::string source = kMovie;
    source.replace(source.find("@URL@"), 5, url);
    CompileResult compiled = compileSources({{"main.zs", source}});
    if (compiled.abc.empty()) return {};
    DwzWriter writer(26, SRECT{0, 1920 * 20, 0, 1080 * 20}, 25 << 8);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DoAbc(0, "main", compiled.abc);
    writer.Tag(kTagSymbolClass, documentBinding("Main"));
    writer.ShowFrame();
    return writer.Finish(false);
}

bool heard(const std::vector<std::string>& lines, const char* line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// The frames the movie's view surface was shown, once the document made its view (else 0).
int64_t framesOfMovieView(PlayerZvmCore* core, ScriptPlayer* movie) {
    DisplayObject* document = core->GetDocumentObject(movie);
    if (document == nullptr) return 0;
    const Atom shown = core->toplevel()->getPublicProperty(static_cast<ZvmObject*>(document)->toAtom(),
                                                           core->internConstantString("shown"));
    auto* view = KSDKMediaPlayerViewObject::FromObject(static_cast<ZvmObject*>(atomPtr(shown)));
    return view == nullptr ? 0 : view->surface()->FramesShown();
}

// Plays the movie from its load to the player's COMPLETED status; false when it failed or hung.
bool playMovieOnce(const std::vector<uint8_t>& bytes, int64_t* framesShown) {
    bool completed = false;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        std::vector<std::string> lines;
        auto* player = new MoviePlayer(&gc);
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(player, &gc, PlayerZvmSettings{});
        core->SetTraceSink([&lines](const std::string& line) { lines.push_back(line); });
        ScriptedViewOf<PlaneView> shownView;
        if (core->Init()) {
            player->SetView(&shownView.view);
            core->OnIdle();
            ScriptPlayer* movie = player->RootMovie();
            movie->SetScriptHost(core);
            movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
            movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
            movie->FinishData();
            movie->SetDataComplete(true, movie->Version());
            player->timelineStarted = true;
            player->OnMovieStart();
            const auto start = std::chrono::steady_clock::now();
            auto next = start;
            while (!heard(lines, "status 8") && !heard(lines, "status 9") && next - start < kRunLimit) {
                player->now =
                    1000 + int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(next - start).count());
                player->DoPlay(true);
                next += kFrameStep;
                std::this_thread::sleep_until(next);
            }
            completed = heard(lines, "status 8") && core->uncaughtErrorCount() == 0;
            *framesShown = framesOfMovieView(core, movie);
            movie->SetScriptHost(nullptr);
        }
        delete core;
        delete player;
    }
    zvm::GCHeap::destroy();
    return completed;
}

// Wakes the driving thread at every post, so it flushes as the engine's threads report.
class WakingQueue final : public mediasdk::KSDKEventQueue {
public:
    void signal() override {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_signals;
        m_changed.notify_all();
    }
    bool flushUntil(mediasdk::MediaPlayerCore* core, mediasdk::MediaPlayerStatus wanted) {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        for (;;) {
            uint64_t seen = 0;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                seen = m_signals;
            }
            flush();
            if (core->status() == wanted) return true;
            if (core->status() == mediasdk::MediaPlayerStatus::ERROR) return false;
            std::unique_lock<std::mutex> hold(m_lock);
            if (!m_changed.wait_until(hold, deadline, [&] { return m_signals != seen; })) return false;
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_signals = 0;
};

// What an application is to its player: the target of its events, through its dispatcher.
class Application final : public mediasdk::KSDKCounted<mediasdk::KSDKWithUserData<mediasdk::KSDKEventTargetInterface>> {
public:
    static constexpr int32_t kIdApplication = 4330;
    explicit Application(mediasdk::KSDKEventDispatcher* dispatcher) : m_dispatcher(dispatcher) {}
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdApplication); }
    int32_t interfaceId() const override { return kIdApplication; }
    int32_t getEventDispatcher(mediasdk::KSDKEventDispatcher** out) override {
        m_dispatcher->addRef();
        *out = m_dispatcher;
        return mediasdk::kSDKSuccess;
    }

private:
    mediasdk::KSDKEventDispatcher* m_dispatcher;
};

// The same player driven from C++: load, prepare, play to COMPLETED onto a view surface. The
// engine's threads run inside the collector's heap, as in the program.
bool playCoreOnce(const std::string& url, int64_t* framesShown) {
    using mediasdk::MediaPlayerStatus;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    auto* queue = new WakingQueue;
    queue->addRef();
    auto* dispatcher = new mediasdk::KSDKEventDispatcher(queue);
    dispatcher->addRef();
    auto* application = new Application(dispatcher);
    application->addRef();
    auto* core = new mediasdk::MediaPlayerCore(dispatcher);
    core->addRef();
    core->setOwner(application);
    auto* surface = new MediaPlayerViewSurface;
    surface->addRef();
    mediasdk::NullAudioOutput audio;
    mediasdk::MediaPlayerView view;
    view.kind = MediaPlayerViewSurface::kSurfaceKind;
    view.object = surface;
    view.audio = &audio;
    view.holder = surface;
    view.width = 1920;
    view.height = 1080;
    core->setView(view);
    const mediasdk::MediaResource resource(mediasdk::kernel::UTF8String::fromCString(url.c_str()),
                                           int32_t(mediasdk::MediaResourceType::HLS), nullptr);
    const bool completed =
        core->load(resource, nullptr, 3, false) == mediasdk::kSDKSuccess &&
        queue->flushUntil(core, MediaPlayerStatus::INITIALIZED) && core->prepareToPlay(0.0) == mediasdk::kSDKSuccess &&
        queue->flushUntil(core, MediaPlayerStatus::PREPARED) && core->play() == mediasdk::kSDKSuccess &&
        queue->flushUntil(core, MediaPlayerStatus::COMPLETED);
    core->releasePlayer();
    queue->clear();
    core->release();
    application->release();
    dispatcher->release();
    queue->release();
    *framesShown = surface->FramesShown();
    surface->release();
    zvm::GCHeap::destroy();
    return completed;
}

// The pipeline under the player: the engine's streamer into a presenter onto a view surface, from
// the load to the end of content, inside the collector's heap.
bool playPipelineOnce(const std::string& url, int64_t* framesShown) {
    constexpr int32_t kHlsKind = 3;
    constexpr int32_t kHttpLoader = 16;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    mediasdk::MediaEngine* engine = mediasdk::MediaEngine::instance();
    auto* streamer = static_cast<mediasdk::HTTPStreamer*>(engine->createComponent(mediasdk::kHTTPStreamer));
    bool ended = false;
    if (streamer != nullptr) {
        auto* presenter = new mediasdk::Presenter(engine);
        auto* surface = new MediaPlayerViewSurface;
        surface->addRef();
        playbackbench::EndListener events;
        mediasdk::NullAudioOutput audio;
        presenter->addListener(&events);
        presenter->setVideoOutput(surface);
        presenter->setAudioOutput(&audio);
        streamer->setSink(presenter);
        ended = streamer->load(url, kHlsKind, kHttpLoader, 0) == mediasdk::kAsyncOperationInProgress &&
                presenter->play() == mediasdk::kResultSuccess && events.waitForEnd();
        *framesShown = surface->FramesShown();
        streamer->setSink(nullptr);
        engine->destroyComponent(streamer);
        delete presenter;
        surface->release();
    }
    engine->release();
    zvm::GCHeap::destroy();
    return ended;
}

// Times whole playbacks, each from its load to its end, as CPU seconds per second of content.
template <class Play>
void timePlayback(benchmark::State& state, const char* failure, Play play) {
    int64_t frames = 0;
    for (auto _ : state) {
        const double before = playbackbench::selfCpuSeconds();
        if (!play(&frames)) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime((playbackbench::selfCpuSeconds() - before) / kSeconds);
    }
    state.counters["frames"] = double(frames);
}

// The presentation's server, or null once the benchmark was told why there is none.
const Peer* served(benchmark::State& state) {
    const Peer& p = peer();
    if (p.failure.empty()) return &p;
    state.SkipWithError(p.failure.c_str());
    return nullptr;
}

void MoviePlayback(benchmark::State& state) {
    const Peer* p = served(state);
    if (p == nullptr) return;
    installPlayback();
    const std::vector<uint8_t> bytes = movieBytes(p->url);
    if (bytes.empty()) {
        state.SkipWithError("the movie did not compile");
        return;
    }
    timePlayback(state, "the movie's player did not complete",
                 [&](int64_t* frames) { return playMovieOnce(bytes, frames); });
}

void CorePlayback(benchmark::State& state) {
    const Peer* p = served(state);
    if (p == nullptr) return;
    installPlayback();
    timePlayback(state, "the player did not complete", [&](int64_t* frames) { return playCoreOnce(p->url, frames); });
}

void PipelinePlayback(benchmark::State& state) {
    const Peer* p = served(state);
    if (p == nullptr) return;
    installPlayback();
    timePlayback(state, "the playback did not end", [&](int64_t* frames) { return playPipelineOnce(p->url, frames); });
}

void PeerDecode(benchmark::State& state) {
    const Peer* p = served(state);
    if (p == nullptr) return;
    const std::vector<std::string> arguments = {
        "/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", p->url, "-f", "null", "-"};
    for (auto _ : state) {
        const double cpu = playbackbench::peerCpuSeconds(arguments);
        if (cpu < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(cpu / kSeconds);
    }
}

}  // namespace

// Each figure is CPU seconds per second of content, reported as the iteration's manual time.
BENCHMARK(MoviePlayback)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CorePlayback)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PipelinePlayback)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerDecode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, {"--benchmark_repetitions=3"})) return 1;
    const double movie = reporter.medianRealSeconds("MoviePlayback/iterations:1/manual_time");
    const double core = reporter.medianRealSeconds("CorePlayback/iterations:1/manual_time");
    const double pipeline = reporter.medianRealSeconds("PipelinePlayback/iterations:1/manual_time");
    const double decode = reporter.medianRealSeconds("PeerDecode/iterations:1/manual_time");
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("CPU s per s of 1080p HLS: movie's MediaPlayer %.3f, C++ MediaPlayerCore %.3f (movie/C++ player %.2f), "
                "C++ streamer and presenter %.3f (movie/pipeline %.2f), ffmpeg decode %.3f (movie/ffmpeg %.2f, "
                "C++ player/ffmpeg %.2f, pipeline/ffmpeg %.2f)\n",
                movie, core, ratio(movie, core), pipeline, ratio(movie, pipeline), decode, ratio(movie, decode),
                ratio(core, decode), ratio(pipeline, decode));
    return 0;
}
