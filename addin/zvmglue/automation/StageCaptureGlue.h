#pragma once
// StageCapture: pictures of what the player shows for automated tests of movies. An armed object
// listens to its player's rendered frames; each picture it takes is written as a PNG file
// "<base>_<counter>.png" into the runtime's automation folder and announced with a
// StageCaptureEvent. Inert while the runtime's automation switch is off. Main thread.

#include <cstdint>

#include "core/SRECT.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class Canvas;
class CorePlayer;
class PlayerZvmCore;
class ViewFrameSource;

class StageCaptureObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kSourceRaster = 0;
    static constexpr int32_t kSourceStage = 1;
    static constexpr int32_t kSourceScreen = 2;

    StageCaptureObject(VTable* vtable, ZvmObject* delegate);
    ~StageCaptureObject() override;

    // "next", "current" or "multiple"; any other text arms nothing.
    void Capture(String* type);
    void Cancel();
    void SetFileNameBase(String* base);
    String* FileNameBase() const { return m_fileNameBase; }
    // Stage pixels; the empty rectangle: none.
    void SetClipRect(const SRECT& rect);
    const SRECT& ClipRect() const { return m_clipRect; }
    // The picture of the frame being handled (from a "capture" listener), else a fresh one of
    // what the view last drew, as a new BitmapData; null without one.
    ZvmObject* CaptureBitmapData();
    int32_t captureSource = kSourceRaster;
    double capturePTS = -1.0;

    // Whether a frame at time dc is taken, for the time-stamp filter at pts (pts < 0: all are).
    static bool AcceptsTime(double dc, double pts, bool next);
    // The player is going with its script host: nothing more is asked of it.
    void PlayerGone();
    CorePlayer* player() const { return m_player; }

private:
    static void FrameRendered(void* object, ViewFrameSource* source);
    void OnFrameRendered(ViewFrameSource* source);
    // The picture of the frame (clipped, from the chosen source) in a canvas the caller owns.
    Canvas* GrabFrame(ViewFrameSource* source);
    void Listen();
    void StopListening();
    void DispatchCapture(String* url, uint32_t checksum, double pts);

    CorePlayer* m_player = nullptr;
    Canvas* m_grabbed = nullptr;
    SRECT m_clipRect;
    int32_t m_counter = 0;
    uint32_t m_lastChecksum = 0;
    bool m_captureNext = false;
    bool m_captureMultiple = false;
    bool m_forceReport = false;
    bool m_listening = false;
#define STAGE_CAPTURE_OBJECT_FIELDS(F) F(zvm::RCMember<String>, m_fileNameBase)
    ZVM_GC_FIELDS(EventDispatcherObject, STAGE_CAPTURE_OBJECT_FIELDS)
};

class StageCaptureClass final : public ClassClosure {
public:
    explicit StageCaptureClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

namespace zvmglue {
// The script host goes: its player's capture objects let go of the player.
void TeardownStageCaptures(PlayerZvmCore* host);
}  // namespace zvmglue
