#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/SRECT.h"

class BaseFlipChain;
class Canvas;
class GPUCompositor;
struct DisplaySize;
class SObject;
class StageVideoSurface;
class View;

// One clause of the input method's composition: offsets from the composition's start and its
// attribute flags (bits 0-7 not all zero: selected; 256 or more: converted).
struct CompositionClause {
    int32_t relativeStart = 0;
    int32_t relativeEnd = 0;
    uint32_t attributes = 0;
};

// What a View asks of the platform side that owns it: the window, its content view, the input
// method, the screen surface and full screen. The View owns its client and deletes it through
// this destructor; the client keeps a reference back to its View but does not own it. An
// operation a client does not support keeps the default answer here (false, 0, none), which the
// View's callers take as "unavailable". All of it runs on the main thread inside the player
// entry sequence, except the two video-decoder creations (the video pipeline's threads).
class ViewClient {
public:
    explicit ViewClient(View* view) : m_view(view) {}
    virtual ~ViewClient() { m_imeEnabled = false; }
    ViewClient(const ViewClient&) = delete;
    ViewClient& operator=(const ViewClient&) = delete;

    View* GetView() const { return m_view; }

    // Keeps mouse events coming to this View while a press is tracked, until ReleaseMouse.
    virtual void CaptureMouse() {}
    virtual void ReleaseMouse() {}
    // The window is the key (active) window.
    virtual bool IsActive() = 0;

    // The input method.
    virtual bool IsIMEEnabled() { return m_imeEnabled; }
    virtual void EnableIME(bool on) = 0;
    virtual std::string GetIMEConversionMode() = 0;
    // False when the input method refuses the mode.
    virtual bool SetIMEConversionMode(const std::string& mode) = 0;
    // Asks the platform to end its composition; true when it did.
    virtual bool EndSystemComposition(bool commit) = 0;
    // Legacy text input: movies of DWZ 5 and lower type through it.
    virtual void EnableLegacyTextInputForMovie();
    virtual void DisableLegacyTextInput() { SetLegacyTextInput(false); }
    // A platform client stores the flag and returns true.
    virtual bool SetLegacyTextInput(bool /*on*/) { return false; }
    // While true the View leaves ending a composition to the platform.
    virtual bool IsLegacyTextInput() { return true; }
    virtual void CompositionSelectionChanged(int32_t /*start*/, int32_t /*end*/) {}
    // True: the character of a key press goes neither to text fields nor the text-input client.
    virtual bool SuppressKeyPress() { return false; }
    virtual bool SetCompositionString(const std::u16string& /*composition*/) { return false; }
    virtual bool DoConversion() { return false; }
    virtual int32_t AbandonSystemComposition() { return 0; }

    // Text fields.
    virtual void NotifyTextFieldFocus(bool /*focused*/) {}
    // Bounds in window pixels, only for fields TracksTextFieldBounds answers true for.
    virtual void NotifyTextFieldBounds(SObject* /*field*/, const SRECT& /*bounds*/) {}
    virtual bool TracksTextFieldBounds(SObject* /*field*/) { return false; }
    virtual void NotifyTextEditing(bool /*active*/) {}
    virtual bool OnTextFieldReset() { return false; }
    virtual bool SupportsSoftKeyboard() { return false; }
    // True when a soft keyboard is now shown for the object.
    virtual bool RequestSoftKeyboard(bool /*show*/, SObject* /*object*/) { return false; }
    virtual void HideSoftKeyboard() {}
    virtual bool WantsCaretRect() { return false; }
    // The typing field's caret (stage twips), only while WantsCaretRect answers true.
    virtual void SetCaretRect(const SRECT& /*caret*/) {}
    // The input helper of the platform's input method, which a password field's focus changes
    // tell (with argument 1); true when the field must measure again.
    virtual bool HasInputHelper() { return false; }
    virtual bool NotifyInputHelperPassword(int32_t /*argument*/) { return false; }
    // Said before the focus state when a field gains focus: whether its movie is older than version 6.
    virtual void SetFocusedFieldLegacy(bool /*olderThanVersion6*/) {}
    virtual void DrawTextRun(const void* /*run*/) {}
    virtual void OnTextFieldKey(bool /*special*/) {}
    virtual bool UsesPlatformText() { return false; }
    virtual bool OnTextFieldFocusSelect(bool /*selectable*/) { return false; }
    virtual bool AllowsPlatformTextDrawing() { return true; }

    // Full screen: SetFullScreen switches the window and keeps the state IsFullScreen reports; the
    // client then tells the View (View::OnFullScreen) and redraws it all (View::UpdateBuffer).
    virtual bool IsFullScreen() = 0;
    virtual bool SetFullScreen(bool on, bool interactive) = 0;
    virtual bool IsFullScreenInteractive() { return m_fullScreen; }

    // The redraw.
    virtual bool CanUpdateBuffer() { return true; }
    virtual bool BufferUpdated() { return true; }
    // Takes the whole redraw over while DefersScreenUpdate is true.
    virtual void UpdateScreen() {}
    virtual bool DefersScreenUpdate() { return false; }
    virtual void BeginScreenUpdate() {}
    // Without a screen surface the client repaints the stage area (window pixels) by itself.
    virtual void InvalidateWithoutSurface(const SRECT& area) = 0;

    // Geometry, in window pixels with the origin at (0, 0) unless said otherwise. A client that
    // shows the stage at a contents scale other than 1 implements GetClientRectInPoints.
    virtual void GetClientRectInPoints(SRECT* out);
    virtual void GetClientRect(SRECT* out) = 0;
    // The client area whose width and height size the screen surface.
    virtual void GetClientScreenRect(SRECT* out) = 0;
    virtual void InvalidateRect(const SRECT& rect) = 0;
    // The window's client area in screen coordinates.
    virtual int32_t GetWindowScreenRect(SRECT* out) = 0;
    virtual void GetWindowSize(SRECT* window, SRECT* client) = 0;
    // Reads the pointer position and stores it in the player.
    virtual int32_t UpdateMousePosition() = 0;

    // Surfaces and decoders (none: unavailable). The window back-end for the window size and the surface (screen) size;
    // none: unavailable.
    virtual GPUCompositor* CreateDisplayContext(int32_t kind, int32_t renderMode, const DisplaySize& bufferSize,
                                                const DisplaySize& backingSize) = 0;
    virtual Canvas* CreateCanvas(int32_t width, int32_t height, int32_t pixelFormat, uint32_t flags) = 0;
    virtual void* CreateHardwareVideoDecoder(int32_t /*codec*/) { return nullptr; }
    virtual void* CreateVideoDecoder(int32_t /*codec*/, bool /*hardware*/) { return nullptr; }

    // What the display list and the script bindings still ask of the platform directly, until the
    // View's resize handling, its text input and composition and its StageVideo planes take these
    // questions over (listed in addin/README.md's stand-ins).
    // Redraws once the window has taken its new size.
    virtual void SyncAfterResize() {}
    // The screen the view shows on, in pixels; empty while it is not known.
    virtual SRECT GetScreenRect() { return SRECT{0, 0, 0, 0}; }
    // Whether the client's own text-input client takes the composition request instead of script.
    virtual bool ClientHandlesIme() { return false; }
    virtual void CompositionAbandoned(int32_t /*how*/) {}
    // Set while script's client updates the composition, and while "imeStartComposition" runs.
    virtual void SetImeUpdating(bool /*updating*/) {}
    virtual void SetImeCompositionDispatch(bool /*dispatching*/) {}
    // Typing into the focused field: input enabled while the view may take the keyboard, shown
    // while an editable field has the typing focus; the soft keyboard; the typing field's screen
    // rectangle (twips of the view) when it changes.
    virtual void EnableTextInput(bool /*enabled*/) {}
    virtual void ShowTextInput(bool /*shown*/) {}
    virtual void SetSoftKeyboard(bool /*raised*/) {}
    virtual void SetTextInputRect(const SRECT& /*screenBounds*/) {}
    // Stage-video planes shown below the display list; none without a host.
    virtual bool HasStageVideoHost() { return false; }
    virtual int32_t StageVideoPlaneCount() { return 0; }
    virtual StageVideoSurface* StageVideoPlaneSurface(int32_t /*plane*/) { return nullptr; }
    // Whether the client's stage drawing shows software planes beneath the stage, and the
    // software flip chain of a plane (made on first use, owned by the client).
    virtual bool DrawsSoftwareStageVideo() { return false; }
    virtual StageVideoSurface* SoftwareStageVideoPlane(int32_t /*plane*/) { return nullptr; }
    // A new software flip chain (the caller owns it), shown by this client's stage drawing.
    virtual BaseFlipChain* CreateSoftwareFlipChain() { return nullptr; }
    // The colour-space codes a plane can show (0-6 limited range, 16-20 full range).
    virtual std::vector<int32_t> StageVideoColorSpaces(int32_t /*plane*/) { return {}; }
    virtual bool StageVideoHardware() { return false; }
    virtual std::string StageVideoDriverDescription() { return {}; }
    virtual void MarkStageVideoLayoutDirty() {}

protected:
    bool m_imeEnabled = true;
    View* const m_view;
    // A platform client keeps its full-screen state here.
    bool m_fullScreen = false;
    bool m_spare = false;
};

// The client every View starts with: no window, no input method, no surface.
class NullViewClient : public ViewClient {
public:
    using ViewClient::ViewClient;

    bool IsActive() override { return false; }
    void EnableIME(bool /*on*/) override {}
    std::string GetIMEConversionMode() override { return "UNKNOWN"; }
    bool SetIMEConversionMode(const std::string& /*mode*/) override { return false; }
    bool EndSystemComposition(bool /*commit*/) override { return false; }
    void EnableLegacyTextInputForMovie() override {}
    void DisableLegacyTextInput() override {}
    bool IsFullScreen() override { return false; }
    bool SetFullScreen(bool /*on*/, bool /*interactive*/) override { return false; }
    bool IsFullScreenInteractive() override { return false; }
    bool CanUpdateBuffer() override { return false; }
    bool BufferUpdated() override { return false; }
    void InvalidateWithoutSurface(const SRECT& /*area*/) override {}
    void GetClientRect(SRECT* /*out*/) override {}
    void GetClientScreenRect(SRECT* /*out*/) override {}
    void InvalidateRect(const SRECT& /*rect*/) override {}
    int32_t GetWindowScreenRect(SRECT* /*out*/) override { return 0; }
    void GetWindowSize(SRECT* /*window*/, SRECT* /*client*/) override {}
    int32_t UpdateMousePosition() override { return 0; }
    GPUCompositor* CreateDisplayContext(int32_t, int32_t, const DisplaySize&, const DisplaySize&) override {
        return nullptr;
    }
    Canvas* CreateCanvas(int32_t, int32_t, int32_t, uint32_t) override { return nullptr; }
};
