#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/URLRequest.h"
#include "core/sdoactions/ScriptObjectHolds.h"

class ActionInterpreter;
class ScriptObject;
struct NativeCallInfo;

// Class 112: MovieClipLoader. 0 constructor, 100 loadClip(url, target[, signed]), 101
// getProgress(target), 102 unloadClip(target). loadClip queues a request of the player that keeps
// the listener record tying the load to the loader object, whose _listeners hear the callbacks.
constexpr uint32_t kNativeMovieClipLoaderClass = 112;
constexpr uint8_t kObjectMovieClipLoader = 22;
void MovieClipLoaderDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);

// What a loadClip's callbacks go to: the loader object and the target the load goes into.
class MovieClipLoaderListener {
public:
    static constexpr uint32_t kStarted = 0x1;
    static constexpr uint32_t kCompleted = 0x2;
    static constexpr uint32_t kInvalidSignature = 0x4;

    // The loader stays while this record lives, when holds (the engine's) is given.
    void SetLoader(ScriptObject* loader, std::shared_ptr<ScriptObjectHolds> holds = nullptr) {
        m_loader.Reset(loader, std::move(holds));
    }
    ScriptObject* Loader() const { return m_loader.get(); }

    uint32_t flags = 0;
    std::string targetPath;  // slash syntax; empty for a level
    int32_t level = -1;

private:
    ScriptObjectHold m_loader;
};

// The request of a loadClip or unloadClip, owning its listener record (none for an unload).
class MovieClipLoaderRequest : public URLRequest {
public:
    // Marks a MovieClipLoader's request in the flags.
    static constexpr int32_t kLoaderRequest = 0x40;
    bool signedLoad = false;
    std::unique_ptr<MovieClipLoaderListener> listener;
    // The interpreter whose loader object hears the load (none for an unload).
    ActionInterpreter* interp = nullptr;
    // The load runner takes the listener record with the notices that send its callbacks.
    std::unique_ptr<MovieLoadNotices> TakeMovieLoadNotices() override;
};

// The player refused a loadClip: its listeners hear onLoadError(target, "IllegalRequest", 0).
void ReportRefusedClipLoad(ActionInterpreter* interp, MovieClipLoaderRequest* request);

// What the platform's loader reports of a loadClip whose listener record it took from the
// request; each callback gets the target clip (or undefined while it is not there) first.
// onLoadStart, and the record is started.
void ClipLoadStarted(ActionInterpreter* interp, MovieClipLoaderListener* listener);
void ClipLoadProgress(ActionInterpreter* interp, MovieClipLoaderListener* listener, double loaded, double total);
// onLoadComplete(status) and the record is completed; a movie that failed its signature check
// gets onLoadError("InvalidSignedMovie", status) instead.
void ClipLoadCompleted(ActionInterpreter* interp, MovieClipLoaderListener* listener, int32_t httpStatus,
                       bool signatureValid);
void ClipLoadInitialized(ActionInterpreter* interp, MovieClipLoaderListener* listener);
// onLoadError: "URLNotFound" before the load started, "LoadNeverCompleted" after; nothing once
// the load completed.
void ClipLoadFailed(ActionInterpreter* interp, MovieClipLoaderListener* listener, int32_t httpStatus);
