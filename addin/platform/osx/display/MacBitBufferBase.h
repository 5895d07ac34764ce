#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

#include "core/PlayerHost/Canvas.h"

// A canvas whose pixels live in a page-aligned block with rows of whole 64-byte lines, so that
// the same pixels can be drawn by the rasterizer, uploaded to GL and put on an X window as they
// are. With an image target (a display and a 24-bit visual whose red, green and blue are bytes 2,
// 1 and 0) the block is wrapped by an XImage, in a private shared-memory segment when the server
// offers MIT-SHM. The storage comes and goes (AllocateBits, ReleaseBits) only while unlocked.
class MacBitBufferBase : public Canvas {
public:
    // Bytes of the block beyond the rows: room to align it to a page.
    static constexpr int32_t kPageSize = 4096;

    MacBitBufferBase(View* view, int32_t width, int32_t height, uint32_t format, uint32_t flags);
    ~MacBitBufferBase() override;

    // The stride of a width: width x 4 bytes rounded up to 64.
    static int32_t RowBytesFor(int32_t width);
    // The visual takes the canvas's bytes (B, G, R, X in memory) unchanged.
    static bool VisualFits(Display* display, Visual* visual, int depth);

    bool HasBits() override { return m_storage != nullptr; }
    void Flush() override;
    virtual void ReleaseBits();
    // False without storage: an unusable format, more than 2^31 - 1 bytes, a soft allocation
    // failure (flag kFlagMayFail; without it exhaustion is the out-of-memory abort), or an image
    // that cannot be made.
    virtual bool AllocateBits();

    // Where the pixels will be shown: set before AllocateBits. shared: try MIT-SHM.
    void SetImageTarget(Display* display, Visual* visual, bool shared);
    XImage* Image() const { return m_image; }
    bool IsShared() const { return m_shared; }

private:
    bool MakeImage(int32_t width, int32_t height, int32_t rowBytes, size_t bytes);

    void* m_storage = nullptr;
    XImage* m_image = nullptr;
    Display* m_display = nullptr;
    Visual* m_visual = nullptr;
    bool m_wantShared = false;
    bool m_shared = false;
    XShmSegmentInfo m_segment{};
};
