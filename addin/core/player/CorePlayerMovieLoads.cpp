// Movie loads of legacy requests: a checked request whose target is a level or a clip fetches its
// URL (HTTP(S) through HttpFetch, stepped without a thread of its own, or a local file), and the
// content whole becomes the level's movie or takes the clip's place, known by its URL so that its
// code runs in the security context of its own origin. A request with an empty URL unloads its
// target.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/player/EngineFileStream.h"
#include "core/player/HttpFetch.h"
#include "core/player/LoadedImage.h"
#include "core/player/PlayerHooks.h"
#include "core/sobject/SBitmap.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int32_t kLoadIntoTargetFlag = 0x40;
constexpr int32_t kLoadVariablesFlag = 0x80;

// A request for a movie in a level or a clip's place (not a data load, not a loader object's
// unless the load is followed through its notices).
bool NamesMovieTarget(const URLRequest* request, bool followed = false) {
    if (!request->hasTarget || request->targetObject != nullptr || (request->loaderCallback != nullptr && !followed))
        return false;
    if ((request->flags & kLoadVariablesFlag) != 0 || request->target.empty()) return false;
    return CorePlayer::LevelNumberOfTarget(request->target.c_str()) >= 0 || (request->flags & kLoadIntoTargetFlag) != 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string CorePlayer::FileURLPath(const std::string& path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out += path[i];
            continue;
        }
        const int hi = i + 2 < path.size() ? HexValue(path[i + 1]) : -1;
        const int lo = hi >= 0 ? HexValue(path[i + 2]) : -1;
        if (lo < 0 || (hi == 0 && lo == 0)) return {};
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string CorePlayer::MovieLoadURL(const std::string& url, const char* base) { return ParsedURL::Resolve(url, base); }

// The loads under way: each one's URL, its target (a level, or the slash path of a clip) and
// what arrived.
class CorePlayer::MovieLoads {
public:
    struct Load {
        std::string url;
        int32_t level = -1;
        std::string clipPath;
        std::unique_ptr<HttpFetch> fetch;
        // Content of a requestor on the media engine's network: its transfer instead of the fetch.
        std::unique_ptr<EngineFileStream> engine;
        std::vector<uint8_t> bytes;
        bool done = false;
        bool failed = false;
        std::unique_ptr<MovieLoadNotices> notices;
        bool started = false;  // its content answered
        bool startNoticed = false;
        size_t reported = 0;  // bytes told of
    };
    std::vector<std::unique_ptr<Load>> loads;
    // Loads a reset dropped while a step may still hold them; freed by the next step.
    std::vector<std::unique_ptr<Load>> dropped;
};

namespace {

// What the load's transfer (the fetch or the engine's stream) says.
using MovieLoad = CorePlayer::MovieLoads::Load;
int64_t DeclaredLength(MovieLoad* load, int64_t otherwise) {
    if (load->engine != nullptr) return load->engine->declaredLength();
    return load->fetch != nullptr ? load->fetch->declaredLength() : otherwise;
}
int32_t FinalStatus(MovieLoad* load) {
    if (load->engine != nullptr) return std::max(load->engine->status(), 0);
    return load->fetch != nullptr ? std::max(load->fetch->status(), 0) : 0;
}
bool Transferring(const MovieLoad* load) { return load->fetch != nullptr || load->engine != nullptr; }

void Fail(const std::string& url, const char* why) { PlayerTrace("Movie load of %s failed: %s\n", url.c_str(), why); }

// The file's bytes, at most limit of them; false when it cannot be read or is larger.
bool ReadFileBytes(const std::string& path, int64_t limit, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > limit) return false;
    in.seekg(0, std::ios::beg);
    out->resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(out->data()), size);
    return static_cast<std::streamoff>(in.gcount()) == size;
}

bool StartMovieLoad(CorePlayer* player, URLRequest* request, SecurityContext* context) {
    std::unique_ptr<MovieLoadNotices> notices = request->TakeMovieLoadNotices();
    const bool takesContent = notices != nullptr && notices->TakesContent();
    if (!takesContent && !NamesMovieTarget(request, notices != nullptr)) return false;
    const auto Fail = [&notices](const std::string& url, const char* why) {
        ::Fail(url, why);
        if (notices != nullptr) notices->Failed(0);
    };
    auto load = std::make_unique<CorePlayer::MovieLoads::Load>();
    const ScriptPlayer* root = player->RootMovie();
    load->url = CorePlayer::MovieLoadURL(request->url, root != nullptr ? root->URL() : nullptr);
    load->level = CorePlayer::LevelNumberOfTarget(request->target.c_str());
    if (load->level < 0) load->clipPath = request->target;
    ParsedURL parsed;
    if (load->url.empty() || !player->ResolveURL(load->url.c_str(), &parsed)) {
        Fail(request->url, "not a URL");
        return true;
    }
    const bool engine =
        context != nullptr && context->useEngineNetwork && CorePlayer::s_hooks.newEngineFileStream != nullptr;
    if (parsed.kind == ParsedURL::kHttp && engine) {
        // The player's checks were made: the engine's stream sends the request as it stands.
        load->engine.reset(CorePlayer::s_hooks.newEngineFileStream(player, context));
        const bool post = takesContent && !request->postData.empty();
        if (load->engine == nullptr ||
            !load->engine->Start(load->url, post && request->hasHeaders ? request->headers : std::string(),
                                 post ? &request->postData : nullptr)) {
            Fail(load->url, "the request could not be made");
            return true;
        }
    } else if (parsed.kind == ParsedURL::kHttp) {
        load->fetch =
            std::make_unique<HttpFetch>(load->url, CorePlayer::kMovieLoadStallSeconds, CorePlayer::kMaxMovieLoadBytes);
        // Data a follower sends goes as the request's post with its headers.
        if (takesContent && !request->postData.empty())
            load->fetch->SetPost(request->postData, request->hasHeaders ? request->headers : std::string());
        if (!load->fetch->Start()) {
            Fail(load->url, "the request could not be made");
            return true;
        }
    } else if (parsed.kind == ParsedURL::kFile) {
        const std::string path = CorePlayer::FileURLPath(parsed.path);
        load->done = true;
        load->failed = path.empty() || !ReadFileBytes(path, CorePlayer::kMaxMovieLoadBytes, &load->bytes);
    } else {
        Fail(load->url, "no movie loads over this scheme");
        return true;
    }
    load->notices = std::move(notices);
    if (player->movieLoads == nullptr) player->movieLoads = new CorePlayer::MovieLoads;
    player->movieLoads->loads.push_back(std::move(load));
    return true;
}

// A followed load hears that it started, then of bytes that arrived since it last heard.
void NoticeProgress(CorePlayer::MovieLoads::Load* load) {
    if (load->notices == nullptr || !load->started) return;
    if (!load->startNoticed) {
        load->startNoticed = true;
        load->notices->Started();
    }
    if (load->bytes.size() == load->reported || load->notices == nullptr) return;
    load->reported = load->bytes.size();
    const int64_t total = DeclaredLength(load, static_cast<int64_t>(load->reported));
    load->notices->Progress(static_cast<int64_t>(load->reported), total);
    if (load->notices != nullptr && load->notices->TakesContent()) load->notices->Receiving(load->bytes);
}

}  // namespace

void InstallMovieLoadHook() { CorePlayer::s_hooks.startMovieLoad = &StartMovieLoad; }

void CorePlayer::ReleaseMovieLoads() {
    delete movieLoads;
    movieLoads = nullptr;
}

void CorePlayer::CancelMovieLoads() {
    ++movieLoadResets;
    if (movieLoads == nullptr) return;
    for (auto& load : movieLoads->loads) movieLoads->dropped.push_back(std::move(load));
    movieLoads->loads.clear();
}

bool CorePlayer::MovieLoadsPending() const { return movieLoads != nullptr && !movieLoads->loads.empty(); }

bool CorePlayer::MovieLoadProgress(int32_t level, const ScriptThread* timeline, int64_t* loaded, int64_t* total) {
    if (!MovieLoadsPending()) return false;
    for (auto it = movieLoads->loads.rbegin(); it != movieLoads->loads.rend(); ++it) {
        const MovieLoads::Load& load = **it;
        const bool there = load.level >= 0
                               ? load.level == level
                               : timeline != nullptr && s_hooks.resolveTargetChecked != nullptr &&
                                     s_hooks.resolveTargetChecked(this, nullptr, load.clipPath.c_str()) == timeline;
        if (!there) continue;
        *loaded = static_cast<int64_t>(load.bytes.size());
        *total = DeclaredLength(it->get(), *loaded);
        return true;
    }
    return false;
}

bool CorePlayer::StepMovieLoads(int32_t waitMs) {
    if (movieLoads != nullptr) movieLoads->dropped.clear();
    if (!MovieLoadsPending()) return false;
    std::vector<std::unique_ptr<MovieLoads::Load>>& loads = movieLoads->loads;
    // A reset while the step runs (a listener's or a new movie's code) ends what the old content
    // loaded: the rest of the step is left.
    const uint32_t resets = movieLoadResets;
    bool news = false;
    // Followed loads hear of their start and progress once the list is walked (their listeners'
    // script may queue requests of its own).
    std::vector<MovieLoads::Load*> moved;
    for (const auto& load : loads) {
        if (load->done) {
            news = true;
            if (!Transferring(load.get()) && !load->failed) load->started = true;
            moved.push_back(load.get());
            continue;
        }
        if (load->engine != nullptr) {
            EngineFileStream* engine = load->engine.get();
            engine->Step();
            std::vector<uint8_t> data = engine->TakeData();
            news = news || !data.empty();
            load->bytes.insert(load->bytes.end(), data.begin(), data.end());
            if (engine->opened()) load->started = true;
            if (engine->done()) {
                load->done = true;
                load->failed = engine->failed();
                news = true;
            }
            moved.push_back(load.get());
            continue;
        }
        load->fetch->Step(0);
        std::vector<uint8_t> data = load->fetch->TakeData();
        load->bytes.insert(load->bytes.end(), data.begin(), data.end());
        if (load->fetch->done()) {
            load->done = true;
            load->failed = load->fetch->failure() != HttpFetch::Failure::kNone;
            news = true;
        }
        if (load->fetch->opened()) load->started = true;
        moved.push_back(load.get());
    }
    for (MovieLoads::Load* load : moved) {
        NoticeProgress(load);
        if (movieLoadResets != resets) return false;
    }
    if (!news && waitMs > 0) {
        for (const auto& load : loads) {
            if (load->done) continue;
            if (load->engine != nullptr)
                load->engine->Wait(waitMs);
            else
                load->fetch->Step(waitMs);
            break;
        }
        return false;
    }
    // Taken off the list first: the new movies' code may start loads of its own.
    std::vector<std::unique_ptr<MovieLoads::Load>> finished;
    for (auto it = loads.begin(); it != loads.end();) {
        if ((*it)->done) {
            finished.push_back(std::move(*it));
            it = loads.erase(it);
        } else {
            ++it;
        }
    }
    bool played = false;
    size_t handled = 0;
    for (const auto& load : finished) {
        if (movieLoadResets != resets) break;
        ++handled;
        const int32_t status = FinalStatus(load.get());
        if (load->failed) {
            Fail(load->url, status >= 300 ? "no content at the URL" : "could not be read");
            if (load->notices != nullptr) load->notices->Failed(status);
            continue;
        }
        if (load->notices != nullptr && load->notices->TakesContent()) {
            load->notices->Arrived(load->url, std::move(load->bytes));
            load->notices.reset();
            continue;
        }
        // Content a redirect brought is its final server's: that origin's context is its own.
        const bool redirected =
            load->engine != nullptr ? load->engine->redirected() : load->fetch != nullptr && load->fetch->redirected();
        const std::string from = !redirected               ? load->url
                                 : load->engine != nullptr ? load->engine->responseUrl()
                                                           : load->fetch->responseUrl();
        const bool shown = PlayLoadedMovie(load->level, load->clipPath, from, load->bytes, redirected);
        if (load->notices != nullptr) {
            if (shown)
                load->notices->Completed(status);
            else
                load->notices->Failed(status);
        }
        played = shown || played;
        if (!shown) load->notices.reset();
    }
    if (played && actionDepth == 0 && scriptCallNesting == 0) {
        DoActions(0);
        if (displayList != nullptr) UpdateScreen(displayList);
    }
    for (size_t i = 0; i < handled; ++i) {
        if (finished[i]->notices == nullptr || finished[i]->failed) continue;
        const zvm::TelemetrySpan span(telemetry, ".player.load");
        finished[i]->notices->Initialized();
    }
    return played;
}

bool CorePlayer::PlayLoadedMovie(int32_t level, const std::string& clipPath, const std::string& url,
                                 const std::vector<uint8_t>& bytes, bool redirected) {
    const int32_t size = static_cast<int32_t>(bytes.size());
    const int32_t kind = bytes.size() > static_cast<size_t>(kMaxMovieLoadBytes)
                             ? kContentUnknown
                             : ScriptPlayer::SniffContent(bytes.data(), size);
    // An image is decoded before its target goes, so that a damaged one leaves the target as it was.
    std::unique_ptr<SBitmap> image =
        LoadedImage::IsImage(kind) ? LoadedImage::Decode(this, bytes.data(), size) : nullptr;
    if (kind != kContentMovie && image == nullptr) {
        Fail(url, "the content is not a movie or an image that can be read");
        return false;
    }
    ScriptPlayer* movie = nullptr;
    // A level showing an image holds no movie data, which GetOrCreateLevel would keep.
    if (level > 0 && FindLevel(level) != nullptr && LoadedImage::IsImage(FindLevel(level)->ContentType()))
        UnloadLevel(level);
    if (level >= 0) {
        movie = GetOrCreateLevel(displayList, level, false, false);
    } else {
        ScriptThread* clip = s_hooks.resolveTargetChecked != nullptr
                                 ? s_hooks.resolveTargetChecked(this, nullptr, clipPath.c_str())
                                 : nullptr;
        movie = clip != nullptr && clip != rootMovie ? ReplaceClipWithMovie(clip) : nullptr;
    }
    if (movie == nullptr) {
        Fail(url, "its target is gone or refused");
        return false;
    }
    movie->SetURL(url.c_str());
    movie->hidesUrl = redirected;
    movie->SetExpectedLength(size);
    movie->PushData(bytes.data(), size, 1);
    movie->FinishData();
    if (image != nullptr) return LoadedImage::Show(movie, std::move(image));
    if (!movie->HeaderRead() || movie->LoadStatus() < 0) {
        // A movie's signature over bytes that do not read as one: damaged content.
        if (level > 0) UnloadLevel(level);
        ReportCorruptMovie();
        return false;
    }
    movie->SetDataComplete(true, movie->Version());
    if (level == 0) OnMovieStart();
    return true;
}

bool CorePlayer::UnloadMovieRequest(URLRequest* request) {
    if (!NamesMovieTarget(request)) return false;
    const int32_t level = LevelNumberOfTarget(request->target.c_str());
    if (level >= 0) {
        UnloadLevel(level);
        return true;
    }
    ScriptThread* clip = s_hooks.resolveTargetChecked != nullptr
                             ? s_hooks.resolveTargetChecked(this, nullptr, request->target.c_str())
                             : nullptr;
    // The clip stays, empty: its content is an empty movie.
    if (clip != nullptr && clip != rootMovie) ReplaceClipWithMovie(clip);
    return true;
}
