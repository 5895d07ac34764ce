#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/SRECT.h"

class StageVideoSurface;

// One clause of the input method's composition: offsets from the composition's start and its
// attribute flags (bits 0-7 not all zero: selected; 256 or more: converted).
struct CompositionClause {
    int32_t relativeStart = 0;
    int32_t relativeEnd = 0;
    uint32_t attributes = 0;
};

// The view a player's display list draws into: the window's content area and its buffer. The
// platform's window implements it; the player holds the one it is given (CorePlayer::SetView)
// and never owns it.
class View {
public:
    virtual ~View() = default;
    // The client area in pixels; empty without a window.
    virtual SRECT GetClientRect() = 0;
    // The client area in the display's own pixels, scaled by the view's content scale.
    virtual SRECT GetScaledClientRect() = 0;
    virtual bool IsFullScreen() = 0;
    // Repaints at once.
    virtual void UpdateScreen() = 0;
    // Repaints once the window has taken its new size.
    virtual void SyncAfterResize() = 0;
    // Rebuilds the bit buffer for the current size.
    virtual void UpdateBuffer() = 0;
    // The display's backing scale changed: the buffer follows it.
    virtual void ScaleFactorChanged() = 0;
    // The screen the view shows on, in pixels; empty while it is not known.
    virtual SRECT GetScreenRect() { return SRECT{0, 0, 0, 0}; }

    // The input method's side (a view without one keeps these answers). Whether the view's own
    // text client takes the composition request instead of script.
    virtual bool ClientHandlesIme() { return false; }
    virtual void EnableIME(bool /*enabled*/) {}
    virtual bool IsIMEEnabled() { return false; }
    // The conversion mode's name ("ALPHANUMERIC_HALF", ...); a view without one does not know it.
    virtual std::string GetIMEConversionMode() { return "UNKNOWN"; }
    // The requests below answer false when the input method refuses them.
    virtual bool SetIMEConversionMode(const std::string& /*mode*/) { return false; }
    virtual bool SetCompositionString(const std::u16string& /*composition*/) { return false; }
    virtual bool DoConversion() { return false; }
    virtual void CompositionSelectionChanged(int32_t /*start*/, int32_t /*end*/) {}
    virtual void CompositionAbandoned(int32_t /*how*/) {}
    virtual std::vector<CompositionClause> GetCompositionClauses() { return {}; }
    // Set while script's client updates the composition, and while "imeStartComposition" runs.
    virtual void SetImeUpdating(bool /*updating*/) {}
    virtual void SetImeCompositionDispatch(bool /*dispatching*/) {}

    // Typing into the focused text field: input enabled while the view may take the keyboard,
    // shown while an editable field has the typing focus (hiding it ends the typing).
    virtual void EnableTextInput(bool /*enabled*/) {}
    virtual void ShowTextInput(bool /*shown*/) {}
    // The soft keyboard, raised while the focused object asks for one.
    virtual void SetSoftKeyboard(bool /*raised*/) {}
    // Where the field that takes typing stands on the screen (twips of the view), given when it
    // changes, so that the input method's windows go beside it.
    virtual void SetTextInputRect(const SRECT& /*screenBounds*/) {}

    // Stage-video planes: video shown in rectangles of the window below the display list, by the
    // GPU or the platform. A view without such a host keeps these answers (no planes).
    virtual bool HasStageVideoHost() { return false; }
    // The planes available now; script sees one StageVideo object for each.
    virtual int32_t StageVideoPlaneCount() { return 0; }
    // The surface that shows a plane's picture, or null while it has none.
    virtual StageVideoSurface* StageVideoPlaneSurface(int32_t /*plane*/) { return nullptr; }
    // The colour-space codes a plane can show (0-6 limited range, 16-20 full range).
    virtual std::vector<int32_t> StageVideoColorSpaces(int32_t /*plane*/) { return {}; }
    // Whether the planes are composited by hardware, and the GPU's own description (may be empty).
    virtual bool StageVideoHardware() { return false; }
    virtual std::string StageVideoDriverDescription() { return {}; }
    // A plane's place, depth or shown state changed: the view lays the planes out again.
    virtual void MarkStageVideoLayoutDirty() {}
    // The render-mode index the view draws in (0 "auto" ... 5 "transparent").
    virtual int32_t GetRenderMode() { return m_renderMode; }
    virtual void SetRenderMode(int32_t mode) { m_renderMode = mode; }

private:
    int32_t m_renderMode = 0;
};
