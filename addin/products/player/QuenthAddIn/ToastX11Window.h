#pragma once
// The toast manager's window on X11: one borderless override-redirect window at the bottom right of
// the first monitor, its panels drawn with cairo into an image put on the window, the pointer's
// moves, presses and leaving handed to the manager. It has a connection of its own to the player's
// display, so its events are read apart from the player window's. Main thread.
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/osx/ToastManager.h"

class MainRunLoop;
namespace desktop {
class CX11Connection;
}

class ToastX11Window final : public ToastDisplay {
public:
    // On the display of that name; null when it cannot be opened.
    static std::unique_ptr<ToastX11Window> Open(const char* displayName);
    ~ToastX11Window() override;
    ToastX11Window(const ToastX11Window&) = delete;
    ToastX11Window& operator=(const ToastX11Window&) = delete;

    // The first monitor, top-left origin.
    int32_t top() const { return m_top; }
    int32_t right() const { return m_right; }
    int32_t bottom() const { return m_bottom; }
    // The connection's descriptor, to watch; ProcessEvents reads what arrived.
    int fd() const;
    void SetManager(ToastManager* manager) { m_manager = manager; }
    void ProcessEvents();
    Window window() const { return m_window; }

    bool PointerPosition(double* x, double* y) override;
    void Present(const ToastScene& scene) override;

    // The panels of a scene drawn as the window shows them: ARGB32 rows of 160 pixels.
    static std::vector<uint32_t> Draw(const ToastScene& scene);

private:
    explicit ToastX11Window(std::unique_ptr<desktop::CX11Connection> connection);
    void PutImage();

    std::unique_ptr<desktop::CX11Connection> m_connection;
    Display* m_display = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    ToastManager* m_manager = nullptr;
    int32_t m_top = 0, m_right = 0, m_bottom = 0;
    bool m_mapped = false;
    int32_t m_height = 0;
    std::vector<uint32_t> m_pixels;
};

// The process's toasts in the program: the manager (installed as the platform's toast window), its
// X11 window when there is a display, and the 50 ms pass on the main run loop.
class ToastService {
public:
    // displayName null: no window (the toasts run their course unseen).
    ToastService(MainRunLoop* loop, const char* displayName, CoreGlobals* globals);
    ~ToastService();
    ToastService(const ToastService&) = delete;
    ToastService& operator=(const ToastService&) = delete;
    ToastManager* manager() { return m_manager.get(); }
    ToastX11Window* window() { return m_window.get(); }

private:
    MainRunLoop* m_loop;
    std::unique_ptr<ToastX11Window> m_window;
    std::unique_ptr<ToastManager> m_manager;
    int32_t m_timer = 0;
};
