#include "core/device/Device.h"

#include "platform/PlayerTrace.h"

void Device::Lock(void* target) {
    if (target != nullptr) m_targetCanvas = target;
    if (m_lockCount++ == 0) {
        m_mode = m_owner != nullptr && m_owner->UsesEmbeddedFonts() ? kInternalMode : kPlatformMode;
        if (m_mode == kPlatformMode) PlatformLock(target);
    }
    if (m_lockCount >= kSuspiciousLockCount)
        PlayerTrace("Suspiciously high lock count.  Is Lock/PlatformUnlock unbalanced?\n");
}

bool Device::EndLock() {
    if (m_lockCount == 0) return false;
    return --m_lockCount == 0;
}

void Device::PlatformUnlock() {
    if (!EndLock()) return;
    if (m_mode != kPlatformMode) return;
    PlatformRestore();
    m_targetCanvas = nullptr;
    m_fontSelected = false;
    m_selected = nullptr;
    m_mode = kUnlocked;
}

void Device::AssertLocked() const {
    if (m_lockCount == 0) ZORVEL_ASSERT_FAILED();
}

double Device::MeasureText(const uint16_t* chars, int count) {
    AssertLocked();
    if (chars == nullptr || count <= 0) return 0;
    // Embedded fonts are measured from the movie's font tables, which only movie-defined fonts have.
    if (m_mode == kInternalMode) return 0;
    return PlatformMeasureText(chars, count);
}

void Device::GetFontMetrics(int* ascent, int* descent, int* middle) {
    AssertLocked();
    if (m_mode == kInternalMode) {
        *ascent = *descent = *middle = 0;
        return;
    }
    PlatformGetFontMetrics(ascent, descent, middle);
}

void Device::SelectFont(CharFormat& format, int version) {
    if (m_fontSelected && m_selected != nullptr && CharFormat::Equals(*m_selected, format)) return;
    PlatformSelectFont(format, version);
    m_selected = &format;
    m_fontSelected = true;
}

void Device::ReportMetrics(int32_t metrics[3]) {
    int ascent = 0, descent = 0, middle = 0;
    GetFontMetrics(&ascent, &descent, &middle);
    metrics[0] = ascent;
    metrics[1] = descent;
    metrics[2] = middle;
}

void Device::DrawText(const uint16_t* chars, int count, uint32_t color, int x, int y) {
    AssertLocked();
    if (chars == nullptr || count <= 0 || m_mode != kPlatformMode) return;
    PlatformDrawText(chars, count, color, x, y);
}

void Device::FillRect(int xmin, int ymin, int xmax, int ymax, uint32_t color) {
    if (m_mode == kPlatformMode) PlatformFillRect(xmin, ymin, xmax, ymax, color);
}

void Device::DrawFrame(int xmin, int ymin, int xmax, int ymax, uint32_t borderColor, uint32_t backgroundColor,
                       bool drawBorder, bool drawBackground) {
    if (!drawBorder && !drawBackground) return;
    if (drawBackground) FillRect(xmin, ymin, xmax, ymax, backgroundColor);
    if (drawBorder) {
        DrawLine(xmin, ymin, xmax, ymin, borderColor);
        DrawLine(xmax, ymin, xmax, ymax, borderColor);
        DrawLine(xmax, ymax, xmin, ymax, borderColor);
        DrawLine(xmin, ymax, xmin, ymin, borderColor);
    }
}
