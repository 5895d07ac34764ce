#include "core/sdoactions/NativeMovieClipLoader.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/LoadCompletions.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

enum MovieClipLoaderMethod : int64_t {
    kConstructor = 0,
    kLoadClip = 100,
    kGetProgress = 101,
    kUnloadClip = 102,
};

constexpr uint16_t kHiddenBits = kVarDontEnum | kVarDontDelete;
constexpr int32_t kPolicyCheckVersion = 9;

std::string LevelPath(uint32_t level) { return "_level" + std::to_string(level); }

// The slash-syntax path of a clip, or empty.
std::string SlashPath(ActionInterpreter* in, ScriptThread* clip) {
    std::string path;
    if (clip != nullptr && in->Player() != nullptr) in->Player()->GetTargetPath(&path, clip, '/', false);
    return path;
}

std::string DotPath(ActionInterpreter* in, ScriptThread* clip) {
    std::string path;
    if (clip != nullptr && in->Player() != nullptr) in->Player()->GetTargetPath(&path, clip, '.', false);
    return path;
}

// The target of loadClip and unloadClip as the request names it; false when it is refused.
bool RequestTarget(ActionInterpreter* in, ScriptAtom target, bool checkLevels, std::string* path, int32_t* level) {
    *level = -1;
    if (target.IsClip()) {
        ScriptThread* clip = in->ResolveClip(target);
        if (clip == nullptr) return false;
        if (checkLevels && CorePlayer::LevelNumberOfTarget(DotPath(in, clip).c_str()) >= 0 && !in->MayLoadIntoLevels())
            return false;
        *path = SlashPath(in, clip);
        return !path->empty();
    }
    if (target.IsString()) {
        const std::string text = target.GetString16()->text;
        const int32_t named = CorePlayer::LevelNumberOfTarget(text.c_str());
        if (named >= 0) {
            if (checkLevels && !in->MayLoadIntoLevels()) return false;
            *path = LevelPath(static_cast<uint32_t>(named));
            *level = named;
            return true;
        }
        ScriptThread* clip = in->FindTarget(in->CallingTimeline(), text);
        if (clip == nullptr) return false;
        if (checkLevels && CorePlayer::LevelNumberOfTarget(DotPath(in, clip).c_str()) >= 0 && !in->MayLoadIntoLevels())
            return false;
        *path = SlashPath(in, clip);
        return !path->empty();
    }
    if (target.IsNumber()) {
        if (checkLevels && !in->MayLoadIntoLevels()) return false;
        const uint32_t n = AtomToUInt32(in, target);
        *path = LevelPath(n);
        *level = static_cast<int32_t>(n);
        return true;
    }
    return false;
}

void Construct(ActionInterpreter* in, NativeCallInfo* call, ScriptObject* self) {
    PlayerTrace("Constructing MovieClipLoader object.\n");
    if (self->m_type != kObjectPlain || self->m_isFunction) return;
    self->m_type = kObjectMovieClipLoader;
    // The object is its own first listener, so handlers defined on it are called.
    ScriptObject* listeners = in->NewArray();
    in->Heap().MakeScriptOnly(listeners);  // held by the loader only
    listeners->AppendElement(in, call->thisAtom);
    self->Add(in->Intern("_listeners"), ScriptAtom::FromObjectPtr(listeners), kHiddenBits);
    SecurityContext* context = in->RunningContext();
    if (context != nullptr && context->movieVersion >= kPolicyCheckVersion)
        self->Add(in->Intern("checkPolicyFile"), ScriptAtom::FromBoolean(false), kHiddenBits);
}

void LoadClip(ActionInterpreter* in, NativeCallInfo* call, ScriptObject* self) {
    PlayerTrace("MovieClipLoader.loadClip called\n");
    if (call->argc < 2) return;
    call->result = ScriptAtom::FromBoolean(false);
    if (!call->args[0].IsString() || in->Player() == nullptr) return;
    const std::string url = call->args[0].GetString16()->text;
    if (StartsWithIgnoringAsciiCase(SkipURLSpace(url.c_str()), "asfunction:")) return;
    std::string path;
    int32_t level = -1;
    if (!RequestTarget(in, call->args[1], true, &path, &level)) return;

    auto* request = new MovieClipLoaderRequest;
    request->url = url;
    request->flags = MovieClipLoaderRequest::kLoaderRequest;
    request->hasTarget = true;
    request->target = path;
    request->signedLoad = call->argc >= 3 && call->args[2].IsBoolean() && call->args[2].GetBoolean();
    // A signed load is checked and loaded as the signed request kind.
    request->forceCheckKind7 = request->signedLoad;
    request->listener = std::make_unique<MovieClipLoaderListener>();
    request->listener->targetPath = level >= 0 ? "" : path;
    request->listener->level = level;
    request->listener->SetLoader(self, in->NativeHolds());
    request->loaderCallback = request->listener.get();
    request->interp = in;
    request->requestorContext = in->RunningContext();

    const ScriptAtom check = in->GetMember(call->thisAtom, "checkPolicyFile");
    if (in->ToBoolean(check)) {
        CheckLegacyPermission(in, request->requestorContext, url, {},
                              [in, request](bool) { MovieClipLoaderPolicyDone(in, request); });
    } else {
        in->Player()->QueueURLRequest(request);
    }
    call->result = ScriptAtom::FromBoolean(true);
}

void GetProgress(ActionInterpreter* in, NativeCallInfo* call) {
    PlayerTrace("MovieClipLoader.getProgress called\n");
    if (call->argc < 1) return;
    const ScriptAtom target = call->args[0];
    ScriptThread* timeline = nullptr;
    int32_t level = -1;
    if (target.IsClip()) {
        timeline = in->ResolveClip(target);
    } else if (target.IsString()) {
        timeline = in->FindTarget(in->CallingTimeline(), target.GetString16()->text);
        level = CorePlayer::LevelNumberOfTarget(target.GetString16()->text.c_str());
    } else if (target.IsNumber()) {
        level = static_cast<int32_t>(AtomToUInt32(in, target) & 0x7FFFFFFFu);
        timeline = in->FindTarget(in->CallingTimeline(), LevelPath(static_cast<uint32_t>(level)));
    } else {
        return;
    }
    ScriptObject* progress = in->NewObject();
    call->result = ScriptAtom::FromObjectPtr(progress);
    if (level < 0 && timeline != nullptr) level = in->Player()->LevelOfMovie(timeline);
    const auto Report = [&](int64_t loaded, int64_t total) {
        in->SetMember(call->result, "bytesLoaded", in->NewNumber(static_cast<double>(std::max<int64_t>(loaded, 0))));
        in->SetMember(call->result, "bytesTotal", in->NewNumber(static_cast<double>(std::max<int64_t>(total, 0))));
    };
    // While new content is on its way into the target, its bytes are the progress, not the old
    // content's (the target keeps the old content until the new one arrived whole).
    int64_t loaded = 0, total = 0;
    if (in->Player()->MovieLoadProgress(level, timeline, &loaded, &total)) {
        Report(loaded, total);
        return;
    }
    ScriptPlayer* movie = timeline != nullptr ? timeline->GetScriptPlayer() : nullptr;
    if (movie == nullptr) return;
    // A clip of the movie's own counts its own bytes, as its getBytesLoaded and getBytesTotal do.
    const SObject* node = timeline->RootObject();
    if (timeline != movie && node != nullptr && node->m_character != nullptr) {
        Report(node->m_character->dataLength, node->m_character->dataLength);
        return;
    }
    Report(movie->BytesLoaded(), movie->ExpectedLength());
}

void UnloadClip(ActionInterpreter* in, NativeCallInfo* call) {
    PlayerTrace("MovieClipLoader.unloadClip called\n");
    if (call->argc < 1) return;
    call->result = ScriptAtom::FromBoolean(false);
    std::string path;
    int32_t level = -1;
    if (in->Player() == nullptr || !RequestTarget(in, call->args[0], false, &path, &level)) return;
    auto* request = new MovieClipLoaderRequest;
    request->flags = MovieClipLoaderRequest::kLoaderRequest;
    request->hasTarget = true;
    request->target = path;
    request->requestorContext = in->RunningContext();
    in->Player()->QueueURLRequest(request);
    call->result = ScriptAtom::FromBoolean(true);
}

}  // namespace

void MovieClipLoaderDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    PlayerTrace("NativeMovieClipLoader::DispatchProc()\n");
    ScriptObject* self = in->ToObject(call->thisAtom);
    if (self == nullptr) return;
    if (call->methodId == kConstructor) {
        if (call->construct) Construct(in, call, self);
        return;
    }
    if (self->m_type != kObjectMovieClipLoader) return;
    switch (call->methodId) {
    case kLoadClip: LoadClip(in, call, self); break;
    case kGetProgress: GetProgress(in, call); break;
    case kUnloadClip: UnloadClip(in, call); break;
    default: PlayerTrace("No match in MovieClipLoaderDispatchProc\n"); break;
    }
}

namespace {

void BroadcastClipLoad(ActionInterpreter* in, MovieClipLoaderListener* listener, const char* event,
                       std::initializer_list<ScriptAtom> rest) {
    if (listener == nullptr || listener->Loader() == nullptr || in->Player() == nullptr) return;
    ActionInterpreter::OutsideRun run(in);
    const std::string path =
        listener->level >= 0 ? LevelPath(static_cast<uint32_t>(listener->level)) : listener->targetPath;
    ScriptThread* clip = in->FindTarget(nullptr, path);
    std::vector<ScriptAtom> args{clip != nullptr ? in->ClipAtom(clip) : ScriptAtom::Undefined()};
    args.insert(args.end(), rest.begin(), rest.end());
    in->Player()->BroadcastMessage(listener->Loader(), event, args.data(), static_cast<int32_t>(args.size()), false);
}

}  // namespace

void ClipLoadStarted(ActionInterpreter* in, MovieClipLoaderListener* listener) {
    if (listener == nullptr) return;
    listener->flags |= MovieClipLoaderListener::kStarted;
    BroadcastClipLoad(in, listener, "onLoadStart", {});
}

void ClipLoadProgress(ActionInterpreter* in, MovieClipLoaderListener* listener, double loaded, double total) {
    BroadcastClipLoad(in, listener, "onLoadProgress", {in->NewNumber(loaded), in->NewNumber(total)});
}

void ClipLoadCompleted(ActionInterpreter* in, MovieClipLoaderListener* listener, int32_t httpStatus,
                       bool signatureValid) {
    if (listener == nullptr) return;
    if (!signatureValid) {
        listener->flags |= MovieClipLoaderListener::kInvalidSignature;
        BroadcastClipLoad(in, listener, "onLoadError",
                          {in->NewString("InvalidSignedMovie"), in->NewNumber(httpStatus)});
        listener->flags |= MovieClipLoaderListener::kCompleted;
        return;
    }
    listener->flags |= MovieClipLoaderListener::kCompleted;
    BroadcastClipLoad(in, listener, "onLoadComplete", {in->NewNumber(httpStatus)});
}

void ClipLoadInitialized(ActionInterpreter* in, MovieClipLoaderListener* listener) {
    BroadcastClipLoad(in, listener, "onLoadInit", {});
}

void ClipLoadFailed(ActionInterpreter* in, MovieClipLoaderListener* listener, int32_t httpStatus) {
    if (listener == nullptr || (listener->flags & MovieClipLoaderListener::kCompleted)) return;
    const bool started = (listener->flags & MovieClipLoaderListener::kStarted) != 0;
    BroadcastClipLoad(in, listener, "onLoadError",
                      {in->NewString(started ? "LoadNeverCompleted" : "URLNotFound"), in->NewNumber(httpStatus)});
    listener->flags |= MovieClipLoaderListener::kCompleted;
}

namespace {

// The load runner's notices of a loadClip, sent to the loader object's listeners.
class ClipLoadNotices : public MovieLoadNotices {
public:
    ClipLoadNotices(ActionInterpreter* in, std::unique_ptr<MovieClipLoaderListener> listener)
        : m_in(in), m_listener(std::move(listener)) {}
    void Started() override { ClipLoadStarted(m_in, m_listener.get()); }
    void Progress(int64_t loaded, int64_t total) override {
        ClipLoadProgress(m_in, m_listener.get(), static_cast<double>(loaded),
                         static_cast<double>(total < 0 ? loaded : total));
    }
    void Completed(int32_t httpStatus) override { ClipLoadCompleted(m_in, m_listener.get(), httpStatus, true); }
    void Initialized() override { ClipLoadInitialized(m_in, m_listener.get()); }
    void Failed(int32_t httpStatus) override { ClipLoadFailed(m_in, m_listener.get(), httpStatus); }

private:
    ActionInterpreter* m_in;
    std::unique_ptr<MovieClipLoaderListener> m_listener;
};

}  // namespace

std::unique_ptr<MovieLoadNotices> MovieClipLoaderRequest::TakeMovieLoadNotices() {
    if (listener == nullptr || interp == nullptr) return nullptr;
    return std::make_unique<ClipLoadNotices>(interp, std::move(listener));
}

void ReportRefusedClipLoad(ActionInterpreter* in, MovieClipLoaderRequest* request) {
    if (request == nullptr || request->listener == nullptr) return;
    MovieClipLoaderListener* listener = request->listener.get();
    if (listener->flags & MovieClipLoaderListener::kCompleted) return;
    BroadcastClipLoad(in, listener, "onLoadError", {in->NewString("IllegalRequest"), in->NewNumber(0)});
    listener->flags |= MovieClipLoaderListener::kCompleted;
}
