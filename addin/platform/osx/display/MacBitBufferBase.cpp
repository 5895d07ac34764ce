#include "platform/osx/display/MacBitBufferBase.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr int32_t kLockedOnAllocate = 137;
constexpr int32_t kBadFormat = 127;
constexpr int32_t kImageExists = 207;
constexpr int32_t kNegativeLocks = 226;
constexpr int kDepth = 24;
constexpr int kBitsPerPixel = 32;
constexpr unsigned long kRedMask = 0xFF0000;
constexpr unsigned long kGreenMask = 0xFF00;
constexpr unsigned long kBlueMask = 0xFF;
constexpr int64_t kMaxBytes = 0x7FFFFFFF;

void Assert(int32_t line) { ReportAssertFailure("MacBitBufferBase", line); }

// XShmAttach's refusal arrives as an X error; the server is asked once per display.
bool g_shmRefused = false;
int ShmErrorHandler(Display*, XErrorEvent*) {
    g_shmRefused = true;
    return 0;
}

}  // namespace

MacBitBufferBase::MacBitBufferBase(View* view, int32_t width, int32_t height, uint32_t format, uint32_t flags)
    : Canvas(view, width, height, format, flags) {}

MacBitBufferBase::~MacBitBufferBase() { ReleaseBits(); }

int32_t MacBitBufferBase::RowBytesFor(int32_t width) {
    return static_cast<int32_t>(((int64_t{width} * 32 + 7) / 8 + 63) & ~int64_t{63});
}

bool MacBitBufferBase::VisualFits(Display* display, Visual* visual, int depth) {
    return display != nullptr && visual != nullptr && depth == kDepth && visual->red_mask == kRedMask &&
           visual->green_mask == kGreenMask && visual->blue_mask == kBlueMask && ImageByteOrder(display) == LSBFirst;
}

void MacBitBufferBase::SetImageTarget(Display* display, Visual* visual, bool shared) {
    m_display = display;
    m_visual = visual;
    m_wantShared = shared && display != nullptr && XShmQueryExtension(display);
}

void MacBitBufferBase::Flush() {
    if (m_display != nullptr && m_image != nullptr) XFlush(m_display);
}

bool MacBitBufferBase::AllocateBits() {
    if (LockCount() < 0) Assert(kNegativeLocks);
    if (LockCount() != 0) Assert(kLockedOnAllocate);
    const int format = PixelFormat();
    if (format != kFormatOpaque && format != kFormatPremultipliedAlpha) {
        Assert(kBadFormat);
        return false;
    }
    const int32_t w = CanvasWidth() > 0 ? CanvasWidth() : 1;
    const int32_t h = CanvasHeight() > 0 ? CanvasHeight() : 1;
    const int32_t rowBytes = RowBytesFor(w);
    const int64_t bytes = int64_t{h} * rowBytes;
    if (rowBytes <= 0 || bytes > kMaxBytes) return false;
    SetRowBytes(rowBytes);
    if (m_storage != nullptr) ReleaseBits();
    if (m_wantShared && MakeImage(w, h, rowBytes, static_cast<size_t>(bytes))) return true;
    const int flags = (Flags() & kFlagMayFail) != 0 ? zvm::kSystemAllocMayFail : 0;
    m_storage = zvm::systemAlloc(static_cast<size_t>(bytes) + kPageSize, flags);
    if (m_storage == nullptr) return false;
    auto address = reinterpret_cast<uintptr_t>(m_storage);
    auto* bits = reinterpret_cast<uint8_t*>((address + kPageSize - 1) & ~uintptr_t{kPageSize - 1});
    std::memset(bits, 0, static_cast<size_t>(bytes));
    SetBits(bits);
    if (m_display == nullptr || m_visual == nullptr) return true;
    if (m_image != nullptr) Assert(kImageExists);
    m_image = XCreateImage(m_display, m_visual, kDepth, ZPixmap, 0, reinterpret_cast<char*>(bits),
                           static_cast<unsigned>(w), static_cast<unsigned>(h), kBitsPerPixel, rowBytes);
    if (m_image != nullptr) return true;
    ReleaseBits();
    return false;
}

bool MacBitBufferBase::MakeImage(int32_t width, int32_t height, int32_t rowBytes, size_t bytes) {
    m_segment = XShmSegmentInfo{};
    // A private segment, readable by this user only; removed once both sides attached it.
    m_segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (m_segment.shmid < 0) return false;
    void* address = shmat(m_segment.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(m_segment.shmid, IPC_RMID, nullptr);
        return false;
    }
    m_segment.shmaddr = static_cast<char*>(address);
    m_segment.readOnly = True;
    // The server takes a shared image's stride from its width: the image is as wide as the row
    // with its padding, and only the canvas's columns are ever put.
    (void)width;
    XImage* image = XShmCreateImage(m_display, m_visual, kDepth, ZPixmap, m_segment.shmaddr, &m_segment,
                                    static_cast<unsigned>(rowBytes / 4), static_cast<unsigned>(height));
    bool attached = false;
    if (image != nullptr && image->bytes_per_line == rowBytes) {
        XSync(m_display, False);
        g_shmRefused = false;
        XErrorHandler previous = XSetErrorHandler(ShmErrorHandler);
        attached = XShmAttach(m_display, &m_segment) != 0;
        XSync(m_display, False);
        XSetErrorHandler(previous);
        attached = attached && !g_shmRefused;
    }
    shmctl(m_segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (image != nullptr) {
            image->data = nullptr;
            XDestroyImage(image);
        }
        shmdt(m_segment.shmaddr);
        m_segment = XShmSegmentInfo{};
        m_wantShared = false;
        return false;
    }
    std::memset(m_segment.shmaddr, 0, bytes);
    m_image = image;
    m_shared = true;
    m_storage = m_segment.shmaddr;
    SetBits(reinterpret_cast<uint8_t*>(m_segment.shmaddr));
    return true;
}

void MacBitBufferBase::ReleaseBits() {
    if (m_image != nullptr) {
        if (m_shared) {
            XShmDetach(m_display, &m_segment);
            XSync(m_display, False);
        }
        m_image->data = nullptr;  // the canvas's storage
        XDestroyImage(m_image);
        m_image = nullptr;
    }
    if (m_shared) {
        shmdt(m_segment.shmaddr);
        m_segment = XShmSegmentInfo{};
        m_shared = false;
    } else if (m_storage != nullptr) {
        zvm::systemFree(m_storage);
    }
    m_storage = nullptr;
    SetBits(nullptr);
}
