#pragma once
// The window-less platform objects of a worker's player: its window keeps only a size, answers
// yes to every capability query and does nothing else; the factory makes such windows.

#include <cstdint>

#include "core/PlatformFactory.h"

class CorePlayer;

class WorkerWindow final : public PlatformWindow {
public:
    struct Bounds {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        bool operator==(const Bounds&) const = default;
    };

    void SetSize(int32_t width, int32_t height) {
        m_width = width;
        m_height = height;
    }
    using PlatformWindow::GetBounds;
    using PlatformWindow::SetBounds;
    // Always from the origin: a window without a screen has no place, only a size.
    Bounds GetBounds() const { return {0, 0, m_width, m_height}; }
    void SetBounds(const Bounds& bounds) { SetSize(bounds.right - bounds.left, bounds.bottom - bounds.top); }
    bool HasCapability(int32_t /*capability*/) const { return true; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
};

class WorkerPlatformFactory final : public PlatformFactory {
public:
    // A WorkerWindow on the player's heap; none for a player without a heap.
    PlatformWindow* CreateWindow(CorePlayer* player, void* first, void* second) override;
};

namespace zvmglue {

// Installs a window-less factory in the worker's player (replacing and deleting the previous one)
// and makes the player's window through it from zeroed window options. The caller keeps the
// window alive.
WorkerWindow* CreateWorkerView(CorePlayer* player);

}  // namespace zvmglue
