#include "core/bmpfilters/BitmapDataStore.h"

#include <algorithm>
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/bmpfilters/SharedBitsRecord.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GC.h"

namespace {

// The collector's counter for bitmap pixels its objects hold (the player's bitmap-data account).
constexpr int kDependentCounter = 2;

}  // namespace

void BitmapUserRecord::BitmapChanged(const SRECT& rect) {
    ++changes;
    if (SRECT::IsEmpty(rect)) return;
    // Grown by one pixel on every side for the partial redraw.
    const SRECT grown = MakeRect(rect.xmin - 1, rect.ymin - 1, rect.xmax + 1, rect.ymax + 1);
    if (SRECT::IsEmpty(dirtyRect)) {
        dirtyRect = grown;
        return;
    }
    dirtyRect = MakeRect(std::min(dirtyRect.xmin, grown.xmin), std::min(dirtyRect.ymin, grown.ymin),
                         std::max(dirtyRect.xmax, grown.xmax), std::max(dirtyRect.ymax, grown.ymax));
}

BitmapDataStore::~BitmapDataStore() {
    LeaveShare();
    if (m_canvas != nullptr && m_canvas->LockCount() != 1)
        PlayerTrace("BitmapData: canvas lock count %d when freed\n", static_cast<int>(m_canvas->LockCount()));
    if (m_gc != nullptr && m_reportedBytes > 0) m_gc->signalDependentDeallocation(m_reportedBytes, kDependentCounter);
}

void BitmapDataStore::SetMemoryReport(zvm::GC* gc) {
    if (gc != m_gc && m_gc != nullptr && m_reportedBytes > 0) {
        m_gc->signalDependentDeallocation(m_reportedBytes, kDependentCounter);
        m_reportedBytes = 0;
    }
    m_gc = gc;
    m_memoryReported = gc != nullptr;
    UpdateMemoryReport();
}

void BitmapDataStore::UpdateMemoryReport() {
    if (!m_memoryReported || m_gc == nullptr) {
        if (m_gc != nullptr && m_reportedBytes > 0)
            m_gc->signalDependentDeallocation(m_reportedBytes, kDependentCounter);
        m_reportedBytes = 0;
        return;
    }
    auto bytes = [](const std::unique_ptr<PixelCanvas>& c) {
        return c != nullptr && c->BaseBits() != nullptr
                   ? uint64_t{static_cast<uint32_t>(c->RowBytes())} * static_cast<uint32_t>(c->CanvasHeight())
                   : 0;
    };
    const uint64_t held = bytes(m_canvas) + bytes(m_scaledCanvas);
    if (held > m_reportedBytes) m_gc->signalDependentAllocation(held - m_reportedBytes, kDependentCounter);
    if (held < m_reportedBytes) m_gc->signalDependentDeallocation(m_reportedBytes - held, kDependentCounter);
    m_reportedBytes = held;
}

void BitmapDataStore::Take(std::unique_ptr<PixelCanvas> canvas) {
    LeaveShare();
    // The store keeps its canvas locked once for as long as it holds it.
    m_scaledCanvasValid = false;
    m_hardwareCanvasValid = false;
    if (canvas == nullptr || !canvas->PreparePixels() || !canvas->LockBits()) return;
    m_canvas = std::move(canvas);
    UpdateMemoryReport();
}

void BitmapDataStore::InitWithSize(int32_t width, int32_t height, bool transparent, uint32_t argb,
                                   int32_t contentVersion) {
    if (width <= 0 || height <= 0 || !CorePlayer::IsValidBitmapSizeForVersion(contentVersion, width, height)) return;
    Take(PixelCanvas::Create(width, height, transparent ? 1 : 0));
    if (m_canvas == nullptr) return;
    const uint32_t stored = transparent ? ScalePixelByAlpha(argb | 0xFF000000u, argb >> 24) : (argb | 0xFF000000u);
    FillCanvasRect(m_canvas.get(), m_canvas->Bounds(), stored);
}

void BitmapDataStore::InitClone(const BitmapDataStore& other) {
    // A clone of shared bits shares them too.
    if (other.m_shared != nullptr)
        return Share(SharedBitsRecord::Join(other.m_shared->source, this), other.m_sharedTransparent);
    if (other.m_canvas == nullptr) return;
    PixelCanvas* from = other.m_canvas.get();
    InitWithCanvas(from);
}

std::shared_ptr<BitmapDataStore> BitmapDataStore::Snapshot(const BitmapDataStore* store) {
    if (store == nullptr || !store->HasContent()) return nullptr;
    auto copy = std::make_shared<BitmapDataStore>();
    copy->InitWithCanvas(store->Canvas());
    return copy->HasContent() ? copy : nullptr;
}

void BitmapDataStore::InitWithCanvas(PixelCanvas* canvas) {
    if (canvas == nullptr || !canvas->PreparePixels()) return;
    Take(PixelCanvas::Create(canvas->CanvasWidth(), canvas->CanvasHeight(), canvas->PixelFormat()));
    if (m_canvas != nullptr) CopyCanvasArea(canvas, canvas->Bounds(), m_canvas.get(), 0, 0, true);
}

void BitmapDataStore::Initialize(SBitmap* character, bool transparent) {
    if (character == nullptr || character->GetFormat() != SBitmap::kFormat32Bit || character->GetWidth() <= 0 ||
        character->GetHeight() <= 0 || !character->EnsureBits())
        return;
    Share(SharedBitsRecord::Join(character, this), transparent);
}

void BitmapDataStore::Share(SharedBitsRecord* record, bool transparent) {
    LeaveShare();
    if (m_canvas != nullptr) m_canvas->UnlockBits(false);
    m_canvas.reset();
    m_shared = record;
    m_sharedTransparent = transparent;
    UpdateMemoryReport();
}

void BitmapDataStore::LeaveShare() {
    if (m_shared == nullptr) return;
    SharedBitsRecord* record = m_shared;
    m_shared = nullptr;
    record->Leave(this);
}

void BitmapDataStore::TakeSharedBits() {
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    std::unique_ptr<PixelCanvas> own = PixelCanvas::Create(width, height, m_sharedTransparent ? 1 : 0);
    if (own != nullptr) {
        int32_t stride = 0;
        auto* to = const_cast<uint8_t*>(GetPixelAddress(own.get(), own->Bounds(), &stride));
        // Pixels that cannot be had leave the store empty, as a canvas that cannot be made does.
        if (to == nullptr || !CopyPixels(own->Bounds(), to, stride)) own.reset();
    }
    LeaveShare();
    Take(std::move(own));
}

void BitmapDataStore::ResolveSharedBits() {
    if (m_shared == nullptr) return;
    TakeSharedBits();
    InvalidateRect(MakeRect(0, 0, GetWidth(), GetHeight()));
}

void BitmapDataStore::KeepSharedBits() {
    if (m_shared != nullptr) TakeSharedBits();
}

PixelCanvas* BitmapDataStore::Canvas() const {
    // Stores are never const objects: the const form is for readers.
    if (m_shared != nullptr) const_cast<BitmapDataStore*>(this)->ResolveSharedBits();
    return m_canvas.get();
}

bool BitmapDataStore::CopyPixels(const SRECT& area, uint8_t* to, int32_t rowBytes) const {
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    if (to == nullptr || area.xmin < 0 || area.ymin < 0 || area.xmax > width || area.ymax > height ||
        area.xmin >= area.xmax || area.ymin >= area.ymax)
        return false;
    const size_t count = static_cast<size_t>(area.xmax - area.xmin);
    if (m_shared == nullptr) {
        int32_t stride = 0;
        const uint8_t* from = m_canvas != nullptr ? GetPixelAddress(m_canvas.get(), area, &stride) : nullptr;
        if (from == nullptr) return false;
        for (int32_t y = area.ymin; y < area.ymax; ++y, from += stride, to += rowBytes)
            std::memcpy(to, from, count * 4);
        return true;
    }
    SBitmap* source = m_shared->source;
    source->LockBits(false);
    const uint8_t* bits = source->GetBits();
    if (bits != nullptr) {
        // Both hold premultiplied 0xAARRGGBB words; an opaque store reads alpha 0xFF everywhere.
        const uint32_t alpha = m_sharedTransparent ? 0 : 0xFF000000u;
        const int64_t sourceRow = source->GetRowBytes();
        for (int32_t y = area.ymin; y < area.ymax; ++y, to += rowBytes) {
            const uint8_t* from = bits + y * sourceRow + static_cast<int64_t>(area.xmin) * 4;
            for (size_t x = 0; x < count; ++x) {
                uint32_t argb = 0;
                std::memcpy(&argb, from + x * 4, 4);
                argb |= alpha;
                std::memcpy(to + x * 4, &argb, 4);
            }
        }
    }
    source->UnlockBits();
    return bits != nullptr;
}

bool BitmapDataStore::HasContent() const {
    if (m_shared != nullptr) return true;
    return m_canvas != nullptr && m_canvas->CanvasWidth() > 0 && m_canvas->CanvasHeight() > 0;
}

bool BitmapDataStore::IsTransparent() const {
    if (m_shared != nullptr) return m_sharedTransparent;
    return m_canvas != nullptr && m_canvas->PixelFormat() == ::Canvas::kFormatPremultipliedAlpha;
}

int32_t BitmapDataStore::GetWidth() const {
    if (m_shared != nullptr) return m_shared->source->GetWidth();
    return m_canvas != nullptr ? m_canvas->CanvasWidth() : 0;
}

int32_t BitmapDataStore::GetHeight() const {
    if (m_shared != nullptr) return m_shared->source->GetHeight();
    return m_canvas != nullptr ? m_canvas->CanvasHeight() : 0;
}

PixelCanvas* BitmapDataStore::GetScaledCanvas(int32_t width, int32_t height, int32_t smoothing) {
    const bool smooth = smoothing != 0;
    const bool sameSize =
        m_scaledCanvas != nullptr && m_scaledCanvas->CanvasWidth() == width && m_scaledCanvas->CanvasHeight() == height;
    if (sameSize && m_scaledCanvasValid && m_scaledSmoothing == smooth) return m_scaledCanvas.get();
    // Drawn from the store's own pixels: a share ends here.
    PixelCanvas* from = Canvas();
    m_scaledCanvas = from != nullptr ? ScaleCanvas(from, width, height, smooth) : nullptr;
    m_scaledCanvasValid = m_scaledCanvas != nullptr;
    m_scaledSmoothing = smooth;
    UpdateMemoryReport();
    return m_scaledCanvas.get();
}

PixelCanvas* BitmapDataStore::GetHardwareCanvas() {
    // A canvas made without a GPU surface is given up at once: the answer stands until the pixels
    // change.
    m_hardwareCanvasValid = true;
    UpdateMemoryReport();
    return nullptr;
}

void BitmapDataStore::InvalidateRect(const SRECT& rect) {
    // The derived copies no longer match, even while changes are kept back from the users.
    m_scaledCanvasValid = false;
    m_hardwareCanvasValid = false;
    if (m_locked) return;
    // Users may leave while hearing of the change: tell a copy of the list.
    const std::vector<BitmapUser*> users = m_users;
    for (BitmapUser* user : users) user->BitmapChanged(rect);
}

void BitmapDataStore::Unlock(const SRECT* rect) {
    m_locked = false;
    InvalidateRect(rect != nullptr ? *rect : MakeRect(0, 0, GetWidth(), GetHeight()));
}

void BitmapDataStore::AddRef(BitmapUser* user) {
    if (m_refCount == INT32_MAX) {
        PlayerTrace("BitmapData: holder count overflow\n");
        return;
    }
    ++m_refCount;
    if (user != nullptr) m_users.push_back(user);
}

bool BitmapDataStore::Release(BitmapUser* user) {
    if (m_refCount <= 0) {
        PlayerTrace("BitmapData: release without a holder\n");
        return false;
    }
    if (user != nullptr) {
        const auto it = std::find(m_users.begin(), m_users.end(), user);
        if (it == m_users.end())
            PlayerTrace("BitmapData: release of an unknown user\n");
        else
            m_users.erase(it);
    }
    return --m_refCount > 0;
}

void BitmapDataStore::Dispose() {
    const SRECT all = MakeRect(0, 0, GetWidth(), GetHeight());
    LeaveShare();
    if (m_canvas != nullptr) m_canvas->UnlockBits(false);
    m_canvas.reset();
    m_scaledCanvas.reset();
    m_scaledCanvasValid = false;
    m_hardwareCanvasValid = false;
    // Whoever shows the pixels shows nothing now, locked or not.
    const std::vector<BitmapUser*> users = m_users;
    for (BitmapUser* user : users) user->BitmapChanged(all);
}
