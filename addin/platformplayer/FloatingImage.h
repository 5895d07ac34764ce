#pragma once
// The floating image of a display object: the object's cached pixels, with a shadow below and to
// the right, in the drawing context of the floating window that shows them. The core tracks the
// object; whoever opens the floating window hands over the object and the window's context.
#include <cstdint>

#include <cairo.h>

class SObject;

class FloatingImage {
public:
    // How far the shadow falls (pixels, right and down) and its opacity.
    static constexpr int32_t kShadowX = 10;
    static constexpr int32_t kShadowY = 20;
    static constexpr double kShadowAlpha = 1.0 / 3;
    static constexpr int32_t kNoSerial = -1;

    // The object (not owned; null: none) and the context it is drawn into (one reference taken;
    // null: the window is not open).
    void Track(SObject* object, cairo_t* context);
    // Forgets the object, the context and the window.
    void Stop();
    // While an object is tracked and no context exists: the next draw starts afresh.
    void Reset();
    // While an object is tracked into a context: the object's pixels (its filtered pixels when it
    // has them) at the context's origin over their shadow; nothing when they are the ones drawn
    // last, unless forced. False when nothing was drawn.
    bool Draw(bool force);

    SObject* Object() const { return m_object; }
    int32_t LastWidth() const { return m_lastWidth; }
    int32_t LastHeight() const { return m_lastHeight; }
    int32_t LastSerial() const { return m_lastSerial; }

    FloatingImage() = default;
    ~FloatingImage() { Stop(); }
    FloatingImage(const FloatingImage&) = delete;
    FloatingImage& operator=(const FloatingImage&) = delete;

private:
    SObject* m_object = nullptr;
    cairo_t* m_context = nullptr;
    int32_t m_lastWidth = 0;
    int32_t m_lastHeight = 0;
    int32_t m_lastSerial = kNoSerial;
};
