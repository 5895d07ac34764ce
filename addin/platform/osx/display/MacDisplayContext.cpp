#include "platform/osx/display/MacDisplayContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include <X11/Xutil.h>

#include <memory>

#include "core/PlayerHost/Canvas.h"
#include "platform/osx/display/MacBitBufferBase.h"

Canvas* MacDisplayContext::CaptureRect(const SRECT& rect, bool /*fromScreen*/) {
    Canvas* stage = GetStageBuffer();
    if (stage == nullptr) return nullptr;
    return new SubCanvas(stage, &rect);
}

Canvas* MacDisplayContext::GrabScreen(const SRECT& rect) {
    const int32_t width = rect.xmax - rect.xmin, height = rect.ymax - rect.ymin;
    if (width <= 0 || height <= 0) return nullptr;
    auto canvas = std::make_unique<MacBitBufferBase>(GetView(), width, height, Canvas::kFormatPremultipliedAlpha,
                                                     Canvas::kFlagMayFail | Canvas::kFlagCpuPixels);
    Display* display = m_target.display;
    if (!canvas->AllocateBits() || display == nullptr) return canvas.release();
    // The root window spans every screen; only what it covers can be read.
    const int screen = DefaultScreen(display);
    const int32_t left = std::max(rect.xmin, 0), top = std::max(rect.ymin, 0);
    const int32_t right = std::min(rect.xmax, DisplayWidth(display, screen));
    const int32_t bottom = std::min(rect.ymax, DisplayHeight(display, screen));
    if (left >= right || top >= bottom) return canvas.release();
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (image == nullptr) return nullptr;
    if (!canvas->LockBits()) {
        XDestroyImage(image);
        return nullptr;
    }
    uint8_t* bits = canvas->GetBits();
    const int32_t rowBytes = canvas->GetRowBytes();
    for (int32_t y = 0; y < bottom - top; ++y)
        for (int32_t x = 0; x < right - left; ++x) {
            const uint32_t pixel = 0xFF000000u | (static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
            std::memcpy(bits + int64_t{top - rect.ymin + y} * rowBytes + int64_t{left - rect.xmin + x} * 4, &pixel, 4);
        }
    canvas->UnlockBits(false);
    XDestroyImage(image);
    return canvas.release();
}

int32_t MacDisplayContext::GetDrawRects(SRECT* image, SRECT* view, SRECT borders[2], int32_t /*flag*/) {
    Canvas* stage = GetStageBuffer();
    const int32_t w = stage != nullptr ? stage->CanvasWidth() : 0;
    const int32_t h = stage != nullptr ? stage->CanvasHeight() : 0;
    *image = SRECT{0, w, 0, h};
    int32_t windowWidth = w, windowHeight = h;
    XWindowAttributes attributes;
    if (m_target.display != nullptr && m_target.window != 0 &&
        XGetWindowAttributes(m_target.display, m_target.window, &attributes) != 0)
        windowWidth = attributes.width, windowHeight = attributes.height;
    *view = SRECT{0, std::min(w, windowWidth), 0, std::min(h, windowHeight)};
    int32_t count = 0;
    if (windowWidth > w) borders[count++] = SRECT{w, windowWidth, 0, windowHeight};
    if (windowHeight > h) borders[count++] = SRECT{0, std::min(w, windowWidth), h, windowHeight};
    return count;
}

namespace {

bool HasExtension(const char* list, const char* name) {
    const size_t length = std::strlen(name);
    for (const char* at = list; at != nullptr && *at != '\0';) {
        const char* end = std::strchr(at, ' ');
        const size_t size = end != nullptr ? size_t(end - at) : std::strlen(at);
        if (size == length && std::strncmp(at, name, length) == 0) return true;
        at = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

}  // namespace

bool MacDisplayContext::GetDriverInfo(std::string* text) {
    // This back-end draws without GL: a surfaceless context of its own answers, and whatever
    // context the thread had is current again afterwards.
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) == EGL_FALSE) return false;
    if (!HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) return false;
    const EGLenum savedApi = eglQueryAPI();
    const EGLDisplay savedDisplay = eglGetCurrentDisplay();
    const EGLContext savedContext = eglGetCurrentContext();
    const EGLSurface savedDraw = eglGetCurrentSurface(EGL_DRAW), savedRead = eglGetCurrentSurface(EGL_READ);
    if (eglBindAPI(EGL_OPENGL_API) == EGL_FALSE) return false;
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    bool done = false;
    if (context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_FALSE) {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        text->append(renderer != nullptr ? renderer : "").append(",").append(version != nullptr ? version : "");
        done = true;
    }
    if (savedContext != EGL_NO_CONTEXT)
        eglMakeCurrent(savedDisplay, savedDraw, savedRead, savedContext);
    else
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    eglBindAPI(savedApi);
    return done;
}
