#include "products/player/osx/window/MacViewClient.h"

#include "platform/osx/InputSource.h"
#include "products/player/osx/window/MacBitBufferBase.h"
#include "products/player/osx/window/ZV_ZVWindow.h"

MacViewClient::MacViewClient(View* view, ZV_ZVWindow* window, int32_t width, int32_t height)
    : ViewClient(view), m_window(window), m_width(width), m_height(height) {}

void MacViewClient::EnableIME(bool on) {
    m_imeEnabled = on;
    if (m_window != nullptr && m_window->InputContext() != nullptr) m_window->InputContext()->SetEnabled(on);
}

std::string MacViewClient::GetIMEConversionMode() {
    PlayerInputContext* input = m_window != nullptr ? m_window->InputContext() : nullptr;
    return input != nullptr ? input->ConversionMode() : InputSource::kUnknown;
}

void MacViewClient::SetHeadlessSize(int32_t width, int32_t height) {
    m_width = width;
    m_height = height;
}

void MacViewClient::GetClientRect(SRECT* out) {
    if (m_window == nullptr) {
        *out = SRECT{0, m_width, 0, m_height};
    } else if (m_window->GetWindow() == 0) {
        *out = SRECT{0, 0, 0, 0};
    } else {
        *out = SRECT{0, m_window->Width(), 0, m_window->Height()};
    }
}

int32_t MacViewClient::GetWindowScreenRect(SRECT* out) {
    GetClientRect(out);
    return 1;
}

void MacViewClient::GetWindowSize(SRECT* window, SRECT* client) {
    GetClientRect(client);
    *window = *client;
}

GPUCompositor* MacViewClient::CreateScreenSurface(int32_t kind, int32_t /*renderMode*/, int32_t windowWidth,
                                                  int32_t windowHeight, int32_t /*surfaceWidth*/,
                                                  int32_t /*surfaceHeight*/) {
    // Only the bitmap surface here: no hardware-scaled one.
    if (kind != 0) return nullptr;
    if (m_window == nullptr) return MacBitBufferBase::Create(nullptr, 0, windowWidth, windowHeight);
    if (m_window->GetWindow() == 0) return nullptr;
    return MacBitBufferBase::Create(m_window->GetDisplay(), m_window->GetWindow(), windowWidth, windowHeight);
}
