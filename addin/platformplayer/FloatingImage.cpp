#include "platformplayer/FloatingImage.h"

#include "core/PlayerHost/Canvas.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"

void FloatingImage::Track(SObject* object, cairo_t* context) {
    Stop();
    m_object = object;
    m_context = context != nullptr ? cairo_reference(context) : nullptr;
}

void FloatingImage::Stop() {
    m_object = nullptr;
    if (m_context != nullptr) cairo_destroy(m_context);
    m_context = nullptr;
}

void FloatingImage::Reset() {
    if (m_object == nullptr || m_context != nullptr) return;
    m_lastWidth = m_lastHeight = 0;
    m_lastSerial = kNoSerial;
}

bool FloatingImage::Draw(bool force) {
    if (m_object == nullptr || m_context == nullptr) return false;
    const auto* cached = dynamic_cast<const CachedDisplaySurface*>(m_object->m_cachedSurface);
    if (cached == nullptr) return false;
    PixelCanvas* surface =
        cached->Surface().filtBits != nullptr ? cached->Surface().filtBits.get() : cached->Surface().bits.get();
    if (surface == nullptr) return false;
    const int32_t width = surface->CanvasWidth(), height = surface->CanvasHeight();
    if (width != m_lastWidth || height != m_lastHeight) m_lastWidth = width, m_lastHeight = height;
    if (surface->Serial() == m_lastSerial && !force) return false;
    m_lastSerial = surface->Serial();
    if (surface->PixelFormat() != Canvas::kFormatPremultipliedAlpha && surface->PixelFormat() != Canvas::kFormatOpaque)
        PlayerTrace("Assertion: the floating image's surface is not of 32-bit pixels\n");
    if (!surface->LockBits()) return false;
    // The canvas's words are premultiplied 0xAARRGGBB, as cairo's ARGB32 images hold them.
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        surface->GetBits(), surface->PixelFormat() == Canvas::kFormatOpaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
        width, height, surface->GetRowBytes());
    cairo_save(m_context);
    cairo_set_operator(m_context, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(m_context, 0, 0, width + kShadowX, height + kShadowY);
    cairo_fill(m_context);
    cairo_set_operator(m_context, CAIRO_OPERATOR_OVER);
    cairo_push_group(m_context);
    cairo_set_source_rgba(m_context, 0, 0, 0, kShadowAlpha);
    cairo_mask_surface(m_context, image, kShadowX, kShadowY);
    cairo_set_source_surface(m_context, image, 0, 0);
    cairo_paint(m_context);
    cairo_pop_group_to_source(m_context);
    cairo_paint(m_context);
    cairo_restore(m_context);
    cairo_surface_flush(cairo_get_target(m_context));
    cairo_surface_destroy(image);
    surface->UnlockBits(true);
    return true;
}
