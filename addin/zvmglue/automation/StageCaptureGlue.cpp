// StageCapture's natives: the capture state, the frame listener on the player and the pictures it
// writes and announces.
#include "zvmglue/automation/StageCaptureGlue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/CoreFileSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"
#include "core/PlayerHost/ViewFrameSource.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "platformplayer/automation/StageCapture.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNoEdge = 0x7FFFFFF;
constexpr SRECT kNoClip{kNoEdge, kNoEdge, kNoEdge, kNoEdge};
// A frame within this many seconds of the asked time stamp is taken (without "next").
constexpr double kPtsTolerance = 0.005;

// The live capture objects of every script host, so that a going host can tell its own. A
// worker's engine makes them on its own thread, hence the lock.
std::mutex g_liveLock;
std::vector<StageCaptureObject*>& LiveCaptures() {
    static std::vector<StageCaptureObject*> live;  // guarded by g_liveLock
    return live;
}

std::string Utf8(String* text) {
    if (text == nullptr) return {};
    StringUtf8Buffer utf8(text);
    return std::string(utf8.c_str(), size_t(utf8.length()));
}

bool IsNoClip(const SRECT& rect) { return rect == kNoClip; }

bool AutomationOn(CorePlayer* player) {
    return player != nullptr && player->globals() != nullptr && player->globals()->automationSwitch != 0;
}

// The folder pictures go to: the automation folder, else the runtime's Logs folder; empty when
// neither can be had.
std::string OutputFolder(CoreGlobals* globals) {
    const char* folder = globals->automationOutputFolder.GetUTF8();
    if (folder != nullptr && folder[0] != '\0') return folder;
    ZorvelFileString logs;
    CoreFileSystem* fs = globals->logFileSystem();
    if (fs == nullptr || !fs->GetLogsFolder(&logs) || logs.GetUTF8() == nullptr) return {};
    return logs.GetUTF8();
}

// A locked canvas's pixels as the PNG writer and the checksum read them.
bool WrapLocked(Canvas* canvas, MemoryCanvas* out) {
    return out->Wrap(canvas->GetBits(), canvas->CanvasWidth(), canvas->CanvasHeight(), canvas->GetRowBytes());
}

// "raster", "stage" or "screen" as its number, -1 for any other text. (Errors unwind past their
// caller's frames: no text object may be alive there.)
int32_t SourceNamed(String* value) {
    const std::string name = Utf8(value);
    if (name == "raster") return StageCaptureObject::kSourceRaster;
    if (name == "stage") return StageCaptureObject::kSourceStage;
    if (name == "screen") return StageCaptureObject::kSourceScreen;
    return -1;
}

// "next" 1, "current" 2, "multiple" 3, 0 for any other text.
int32_t CaptureKind(String* type) {
    const std::string kind = Utf8(type);
    if (kind == "next") return 1;
    if (kind == "current") return 2;
    if (kind == "multiple") return 3;
    return 0;
}

StageCaptureObject* CaptureObject(ScriptObject* self) { return reinterpret_cast<StageCaptureObject*>(self); }

}  // namespace

StageCaptureObject::StageCaptureObject(VTable* vtable, ZvmObject* delegate)
    : EventDispatcherObject(vtable, delegate), m_player(PlayerCoreOf(core())->player()), m_clipRect(kNoClip) {
    std::lock_guard<std::mutex> hold(g_liveLock);
    LiveCaptures().push_back(this);
}

StageCaptureObject::~StageCaptureObject() {
    m_forceReport = m_captureNext = m_captureMultiple = false;
    StopListening();
    std::lock_guard<std::mutex> hold(g_liveLock);
    std::erase(LiveCaptures(), this);
}

void StageCaptureObject::PlayerGone() {
    StopListening();
    m_player = nullptr;
}

void StageCaptureObject::Listen() {
    if (m_player == nullptr) return;
    m_player->AddFrameCaptureListener(this, &FrameRendered);
    m_listening = true;
}

void StageCaptureObject::StopListening() {
    if (m_listening && m_player != nullptr) m_player->RemoveFrameCaptureListener(this);
    m_listening = false;
}

void StageCaptureObject::Capture(String* type) {
    if (!AutomationOn(m_player)) return;
    switch (CaptureKind(type)) {
    case 1: m_captureNext = true; break;
    case 2:
        m_captureNext = true;
        m_forceReport = true;
        break;
    case 3: m_captureMultiple = true; break;
    default: break;
    }
    if (m_captureNext || m_captureMultiple) Listen();
    DisplayList* display = m_forceReport ? m_player->GetDisplayList() : nullptr;
    if (display == nullptr) return;
    // The picture is taken during this call: the whole stage is drawn again at once.
    display->InvalidateStage();
    if (View* view = display->GetView()) view->UpdateScreen();
}

void StageCaptureObject::Cancel() {
    if (!AutomationOn(m_player)) return;
    m_forceReport = m_captureNext = m_captureMultiple = false;
    StopListening();
}

void StageCaptureObject::SetFileNameBase(String* base) {
    m_fileNameBase = base != nullptr && StageCapture::IsValidFileNameBase(Utf8(base)) ? base : nullptr;
    m_counter = 0;
}

void StageCaptureObject::SetClipRect(const SRECT& rect) {
    m_clipRect = kNoClip;
    if (rect.xmax <= rect.xmin || rect.ymax <= rect.ymin) return;
    DisplayList* display = m_player != nullptr ? m_player->GetDisplayList() : nullptr;
    if (display != nullptr) {
        View* view = display->GetView();
        SRECT client{0, 0, 0, 0};
        if (view != nullptr) view->GetClientRect(&client);
        const bool inside = view != nullptr && rect.xmin >= client.xmin && rect.xmax <= client.xmax &&
                            rect.ymin >= client.ymin && rect.ymax <= client.ymax;
        if (!inside) return;
    }
    m_clipRect = rect;
}

bool StageCaptureObject::AcceptsTime(double dc, double pts, bool next) {
    if (pts < 0) return true;
    return next ? dc >= pts : std::fabs(dc - pts) <= kPtsTolerance;
}

Canvas* StageCaptureObject::GrabFrame(ViewFrameSource* source) {
    if (capturePTS >= 0) {
        const double dc = source->PresentationTime();
        PlayerTrace("Filtering GRab on PTS dc:%f - expected:%f, off by %f\n", dc, capturePTS, dc - capturePTS);
        if (!AcceptsTime(dc, capturePTS, m_captureNext)) return nullptr;
    }
    Canvas* frame = source->CurrentFrame();
    if (frame == nullptr) return nullptr;
    const int32_t width = frame->CanvasWidth();
    const int32_t height = frame->CanvasHeight();
    SRECT rect{0, width, 0, height};
    const SRECT& clip = m_clipRect;
    const bool whole =
        IsNoClip(clip) || (clip.xmin <= 0 && clip.xmax >= width && clip.ymin <= 0 && clip.ymax >= height);
    if (!whole) {
        View* view = source->GetView();
        if (view != nullptr && view->GetDisplayList() != nullptr) {
            // Stage pixels to the canvas's through the stage's matrix (and its antialias factor).
            const double viewport[4] = {double(clip.xmin), double(clip.ymin), double(clip.xmax), double(clip.ymax)};
            rect = view->ViewportToWindow(viewport, true);
        } else {
            rect = clip;
        }
    }
    Canvas* grabbed = nullptr;
    if (captureSource != kSourceScreen) grabbed = source->RenderRect(rect, captureSource == kSourceStage);
    if (grabbed == nullptr) grabbed = source->CopyCanvas(frame);
    return grabbed;
}

void StageCaptureObject::FrameRendered(void* object, ViewFrameSource* source) {
    if (object == nullptr || source == nullptr) return;
    static_cast<StageCaptureObject*>(object)->OnFrameRendered(source);
}

void StageCaptureObject::OnFrameRendered(ViewFrameSource* source) {
    if (m_grabbed != nullptr) return;  // a listener's redraw inside our own report
    m_grabbed = GrabFrame(source);
    if (m_grabbed == nullptr) return;
    MemoryCanvas pixels;
    if (m_grabbed->LockBits() && WrapLocked(m_grabbed, &pixels)) {
        const uint32_t checksum = StageCapture::Checksum(pixels);
        if (IsNoClip(m_clipRect) || checksum != m_lastChecksum || m_forceReport) {
            m_lastChecksum = checksum;
            std::string name;
            if (m_fileNameBase != nullptr && m_fileNameBase->length() > 0)
                name = Utf8(m_fileNameBase) + "_" + std::to_string(m_counter) + ".png";
            // The event names the file only when it was written.
            bool written = false;
            if (!name.empty() && m_player != nullptr && m_player->globals() != nullptr) {
                const std::string folder = OutputFolder(m_player->globals());
                written = !folder.empty() && !StageCapture::WritePng(folder, name, pixels).empty();
                if (!written) PlayerTrace("StageCapture: %s could not be written\n", name.c_str());
            }
            ++m_counter;
            m_forceReport = false;
            m_captureNext = false;
            if (!m_captureMultiple) StopListening();
            PlayerZvmCore* host = PlayerCoreOf(core());
            String* url = written ? host->internStringUTF8(name.c_str(), int32_t(name.size())) : nullptr;
            if (HasListeners(host->internConstantString("capture"), false))
                DispatchCapture(url, checksum, source->PresentationTime());
        }
        m_grabbed->UnlockBits(true);
    }
    delete m_grabbed;
    m_grabbed = nullptr;
}

void StageCaptureObject::DispatchCapture(String* url, uint32_t checksum, double pts) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[6] = {host->internConstantString("capture")->toAtom(),
                    kFalseAtom,
                    kFalseAtom,
                    url != nullptr ? url->toAtom() : kNullAtom,
                    host->doubleToAtom(double(checksum)),
                    host->doubleToAtom(pts)};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kStageCaptureEventClassId, 6, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

ZvmObject* StageCaptureObject::CaptureBitmapData() {
    if (!AutomationOn(m_player)) return nullptr;
    Canvas* canvas = m_grabbed;
    if (canvas == nullptr) {
        DisplayList* display = m_player->GetDisplayList();
        View* view = display != nullptr ? display->GetView() : nullptr;
        if (view == nullptr) return nullptr;
        ViewFrameSource source(view, view->FramePresentationTime());
        canvas = GrabFrame(&source);
        if (canvas == nullptr) return nullptr;
    }
    // The pixels go into a store of their own before any script object is made, so that nothing
    // is left behind should making it fail.
    const int32_t width = canvas->CanvasWidth();
    const int32_t height = canvas->CanvasHeight();
    ScriptPlayer* root = m_player->RootMovie();
    auto* store = new BitmapDataStore();
    store->InitWithSize(width, height, false, 0, root != nullptr ? root->Version() : 0);
    bool copied = false;
    if (store->HasContent() && canvas->LockBits()) {
        PixelCanvas* to = store->Canvas();
        const uint8_t* from = canvas->GetBits();
        for (int32_t y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(from + size_t(y) * size_t(canvas->GetRowBytes()));
            for (int32_t x = 0; x < width; ++x) to->SetPixel(x, y, row[x] | 0xFF000000u);
        }
        canvas->UnlockBits(true);
        copied = true;
    }
    if (canvas != m_grabbed) delete canvas;
    if (!copied) {
        delete store;
        return nullptr;
    }
    ClassClosure* cls = PlayerCoreOf(core())->GetPlayerClass(zvmglue::kBitmapDataClassId);
    if (cls == nullptr) {
        delete store;
        return nullptr;
    }
    Atom argv[3] = {cls->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(1)};
    auto* data = static_cast<BitmapDataObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(2, argv))));
    data->SetBitmap(store);
    return data;
}

StageCaptureClass::StageCaptureClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* StageCaptureClass::create(VTable* cvtable) { return createNative<StageCaptureClass>(cvtable); }

ZvmObject* StageCaptureClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<StageCaptureObject>(cls);
}

namespace zvmglue {

void TeardownStageCaptures(PlayerZvmCore* host) {
    std::lock_guard<std::mutex> hold(g_liveLock);
    for (StageCaptureObject* capture : LiveCaptures())
        if (capture->player() == host->player()) capture->PlayerGone();
}

void StageCapture_capture(ZvmCore*, ScriptObject* self, String* type) { CaptureObject(self)->Capture(type); }

void StageCapture_cancel(ZvmCore*, ScriptObject* self) { CaptureObject(self)->Cancel(); }

String* StageCapture_getFileNameBase(ZvmCore*, ScriptObject* self) { return CaptureObject(self)->FileNameBase(); }

void StageCapture_setFileNameBase(ZvmCore*, ScriptObject* self, String* value) {
    CaptureObject(self)->SetFileNameBase(value);
}

ScriptObject* StageCapture_getClipRect(ZvmCore* core, ScriptObject* self) {
    const SRECT& clip = CaptureObject(self)->ClipRect();
    if (IsNoClip(clip)) return nullptr;
    return PlayerCoreOf(core)->toplevel()->CreateRectangleFromBounds(clip.xmin, clip.ymin, clip.xmax, clip.ymax);
}

void StageCapture_setClipRect(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    if (value == nullptr) {
        CaptureObject(self)->SetClipRect(kNoClip);
        return;
    }
    const IntRect rect = RectangleToIntRect(PlayerCoreOf(core)->toplevel(), reinterpret_cast<ZvmObject*>(value));
    CaptureObject(self)->SetClipRect(SRECT{rect.xmin, rect.xmax, rect.ymin, rect.ymax});
}

ScriptObject* StageCapture_captureBitmapData(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(CaptureObject(self)->CaptureBitmapData());
}

String* StageCapture_getCaptureSource(ZvmCore* core, ScriptObject* self) {
    switch (CaptureObject(self)->captureSource) {
    case StageCaptureObject::kSourceStage: return core->internConstantString("stage");
    case StageCaptureObject::kSourceScreen: return core->internConstantString("screen");
    default: return core->internConstantString("raster");
    }
}

void StageCapture_setCaptureSource(ZvmCore* core, ScriptObject* self, String* value) {
    PlayerToplevel* top = PlayerCoreOf(core)->toplevel();
    if (value == nullptr) top->CheckNullArgument(kNullAtom, "captureSource");
    const int32_t source = SourceNamed(value);
    if (source < 0)
        top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, PlayerToplevel::kInvalidEnumError,
                               core->internConstantString("captureSource"));
    CaptureObject(self)->captureSource = source;
}

double StageCapture_getCapturePTS(ZvmCore*, ScriptObject* self) { return CaptureObject(self)->capturePTS; }

void StageCapture_setCapturePTS(ZvmCore*, ScriptObject* self, double value) { CaptureObject(self)->capturePTS = value; }

}  // namespace zvmglue
