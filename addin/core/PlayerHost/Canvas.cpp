#include "core/PlayerHost/Canvas.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/PlayerHost/View.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kNotWellFormed = 269;
constexpr int32_t kTooManyLocks = 270;
constexpr int32_t kLockedOnImpl = 309;
constexpr int32_t kUnbalancedUnlock = 320;
constexpr int32_t kBitsUnlocked = 248;
constexpr int32_t kBitsTooSmall = 179;
constexpr int32_t kBitsNotBytes = 143;
constexpr int32_t kParentLocked = 343;
constexpr int32_t kNegativeLockCount = 226;
constexpr int32_t kUnknownFormat = 100;

void Assert(int32_t line) { ReportAssertFailure("Canvas", line); }

// The one lock of every canvas's lock state (held across LockBitsImpl and UnlockBitsImpl).
class CanvasSpinLock {
public:
    CanvasSpinLock() {
        while (s_flag.test_and_set(std::memory_order_acquire)) s_flag.wait(true, std::memory_order_relaxed);
    }
    ~CanvasSpinLock() {
        s_flag.clear(std::memory_order_release);
        s_flag.notify_one();
    }
    CanvasSpinLock(const CanvasSpinLock&) = delete;
    CanvasSpinLock& operator=(const CanvasSpinLock&) = delete;

private:
    static inline std::atomic_flag s_flag;
};

std::atomic<int32_t> g_nextSerial{0};

SRECT Union(const SRECT& a, const SRECT& b) {
    if (SRECT::IsEmpty(a)) return b;
    if (SRECT::IsEmpty(b)) return a;
    return SRECT{std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax), std::min(a.ymin, b.ymin),
                 std::max(a.ymax, b.ymax)};
}

}  // namespace

int32_t Canvas::BitsPerPixel(int format) {
    if (format == kFormatOpaque || format == kFormatPremultipliedAlpha) return 32;
    Assert(kUnknownFormat);
    return 0;
}

Canvas::Canvas(View* view, int32_t width, int32_t height, uint32_t format, uint32_t flags)
    : m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed)), m_height(height), m_width(width),
      m_format(format), m_view(view), m_player(view != nullptr ? view->GetPlayer() : nullptr), m_flags(flags) {}

Canvas::~Canvas() {
    if (LockCount() < 0) Assert(kNegativeLockCount);
}

int64_t Canvas::GetBitsSize() { return int64_t{CanvasHeight()} * GetRowBytes(); }

bool Canvas::LockBitsImpl() {
    if (LockCount() != 0) Assert(kLockedOnImpl);
    return StoredBits() != nullptr;
}

SRECT Canvas::GetLockRect() const {
    CanvasSpinLock lock;
    return m_lockRect;
}

SRECT Canvas::GetLockedUnion() const {
    CanvasSpinLock lock;
    return m_lockedUnion;
}

bool Canvas::LockBits(const SRECT* area, uint8_t accessMode) {
    CanvasSpinLock lock;
    if (area != nullptr && (area->xmin > area->xmax || area->ymin > area->ymax)) Assert(kNotWellFormed);
    const int32_t count = LockCount();
    if (count >= kLockWarning) Assert(kTooManyLocks);
    m_accessMode = accessMode;
    const int32_t width = CanvasWidth();
    const int32_t height = CanvasHeight();
    SRECT r = area != nullptr ? *area : SRECT{0, width, 0, height};
    r.xmin = std::max(r.xmin, 0);
    r.ymin = std::max(r.ymin, 0);
    r.xmax = std::min(r.xmax, width);
    r.ymax = std::min(r.ymax, height);
    const bool empty = r.xmin >= r.xmax || r.ymin >= r.ymax;
    if (count != 0) {
        // The first lock's area stays in force for the pixels; a copy made on the last unlock
        // still needs every area that was written under the nested locks.
        if (!empty) m_lockedUnion = Union(m_lockedUnion, r);
        m_lockCount.store(count + 1, std::memory_order_release);
        return true;
    }
    m_lockRect = r;
    if (empty) return false;
    m_lockedUnion = r;
    if (!LockBitsImpl()) return false;
    m_lockCount.store(1, std::memory_order_release);
    return true;
}

void Canvas::UnlockBits(bool unchanged) {
    CanvasSpinLock lock;
    const int32_t count = LockCount();
    if (count <= 0) {
        Assert(kUnbalancedUnlock);
        return;
    }
    if (count == 1) UnlockBitsImpl(unchanged);
    m_lockCount.store(count - 1, std::memory_order_release);
}

uint8_t* Canvas::GetBits() {
    if (LockCount() <= 0) {
        Assert(kBitsUnlocked);
        return nullptr;
    }
    uint8_t* bits = StoredBits();
    if (bits == nullptr) Assert(kBitsUnlocked);
    return bits;
}

bool Canvas::DescribeAsBitmap(SBitmap* bitmap) {
    if (!LockBits(nullptr, 0)) return false;
    if (s_describeBitmap != nullptr && bitmap != nullptr) s_describeBitmap(bitmap, GetBits(), GetRowBytes());
    UnlockBits(false);
    return true;
}

void Canvas::ClearRect(const SRECT* area) {
    if (!LockBits(area, 0)) return;
    uint8_t* bits = GetBits();
    const int32_t bitsPerPixel = BitsPerPixel(PixelFormat());
    if (bitsPerPixel < 8) Assert(kBitsTooSmall);
    if (bitsPerPixel % 8 != 0) Assert(kBitsNotBytes);
    if (bits != nullptr && bitsPerPixel >= 8) {
        SRECT r = GetLockRect();
        if (area != nullptr) {
            r.xmin = std::max(r.xmin, area->xmin);
            r.ymin = std::max(r.ymin, area->ymin);
            r.xmax = std::min(r.xmax, area->xmax);
            r.ymax = std::min(r.ymax, area->ymax);
        }
        const int64_t bytesPerPixel = bitsPerPixel / 8;
        const int64_t rowBytes = GetRowBytes();
        for (int32_t y = r.ymin; y < r.ymax && r.xmin < r.xmax; ++y)
            std::memset(bits + y * rowBytes + r.xmin * bytesPerPixel, 0,
                        static_cast<size_t>((r.xmax - r.xmin) * bytesPerPixel));
    }
    UnlockBits(false);
}

// --- SubCanvas ----------------------------------------------------------------------------------

int32_t SubCanvas::AreaWidth(Canvas* parent, const SRECT* area) {
    return area != nullptr ? area->xmax - area->xmin : parent->CanvasWidth();
}

int32_t SubCanvas::AreaHeight(Canvas* parent, const SRECT* area) {
    return area != nullptr ? area->ymax - area->ymin : parent->CanvasHeight();
}

SubCanvas::SubCanvas(Canvas* parent, const SRECT* area)
    : Canvas(parent->GetView(), AreaWidth(parent, area), AreaHeight(parent, area),
             static_cast<uint32_t>(parent->PixelFormat()), kFlagCpuPixels),
      m_parent(parent) {
    const int32_t parentLocks = parent->LockCount();
    if (parentLocks < 0) Assert(kNegativeLockCount);
    if (parentLocks != 0) Assert(kParentLocked);
    parent->LockBits(nullptr, 0);
    m_area = area != nullptr ? *area : SRECT{0, CanvasWidth(), 0, CanvasHeight()};
}

SubCanvas::~SubCanvas() { m_parent->UnlockBits(false); }

bool SubCanvas::LockBitsImpl() {
    const int32_t rowBytes = m_parent->GetRowBytes();
    SetRowBytes(rowBytes);
    uint8_t* parentBits = m_parent->GetBits();
    if (parentBits == nullptr) return false;
    SetBits(parentBits + int64_t{m_area.ymin} * rowBytes + int64_t{m_area.xmin} * (BitsPerPixel(PixelFormat()) / 8));
    return true;
}
