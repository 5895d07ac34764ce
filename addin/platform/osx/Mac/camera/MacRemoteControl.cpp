#include "platform/osx/Mac/camera/MacRemoteControl.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "core/UTFConversion.h"
#include "platform/PlayerTrace.h"

namespace {

// A far-off fraction (a remote party's 1e300) lands at the edge of what a position can hold.
int32_t ScreenCoordinate(double value) {
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// The thread-kind tag of the posting thread (a kind no other thread uses).
constexpr int32_t kThreadKind = 139;

// Windows key codes of the keys that type no text, and the X keysyms of those keys.
struct SymbolKey {
    int32_t windowsKeyCode;
    uint32_t keysym;
};
constexpr SymbolKey kSymbolKeys[] = {
    {8, 0xff08},   {9, 0xff09},   {13, 0xff0d},  {27, 0xff1b},  {33, 0xff55},  {34, 0xff56},  {35, 0xff57},
    {36, 0xff50},  {37, 0xff51},  {38, 0xff52},  {39, 0xff53},  {40, 0xff54},  {45, 0xff63},  {46, 0xffff},
    {96, 0xffb0},  {97, 0xffb1},  {98, 0xffb2},  {99, 0xffb3},  {100, 0xffb4}, {101, 0xffb5}, {102, 0xffb6},
    {103, 0xffb7}, {104, 0xffb8}, {105, 0xffb9}, {106, 0xffaa}, {107, 0xffab}, {109, 0xffad}, {110, 0xffae},
    {111, 0xffaf}, {112, 0xffbe}, {113, 0xffbf}, {114, 0xffc0}, {115, 0xffc1}, {116, 0xffc2}, {117, 0xffc3},
    {118, 0xffc4}, {119, 0xffc5}, {120, 0xffc6}, {121, 0xffc7}, {122, 0xffc8}, {123, 0xffc9}};

// Windows key codes of the punctuation keys, and what each types on a US keyboard.
struct PunctuationKey {
    int32_t windowsKeyCode;
    char typed;
};
constexpr PunctuationKey kPunctuationKeys[] = {{186, ';'}, {187, '='}, {188, ','},  {189, '-'}, {190, '.'}, {191, '/'},
                                               {192, '`'}, {219, '['}, {220, '\\'}, {221, ']'}, {222, '\''}};

}  // namespace

MacRemoteControl::MacRemoteControl(std::unique_ptr<desktopinput::IInputInjector> injector)
    : m_injector(std::move(injector)), m_thread(kThreadKind) {}

MacRemoteControl::~MacRemoteControl() { Stop(); }

void MacRemoteControl::Stop() {
    // Stop asks only a running thread to stop: a request left behind would keep the next one
    // from starting. The thread sees it within one posting interval.
    m_thread.Stop(kStopTimeoutMs);
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_queue.clear();
}

size_t MacRemoteControl::queued() const {
    std::lock_guard<std::mutex> hold(m_queueLock);
    return m_queue.size();
}

uint64_t MacRemoteControl::dropped() const {
    std::lock_guard<std::mutex> hold(m_queueLock);
    return m_dropped;
}

void MacRemoteControl::SetAppShareName(const char* name) {
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_appShareName = name != nullptr ? name : "";
}

std::string MacRemoteControl::appShareName() const {
    std::lock_guard<std::mutex> hold(m_queueLock);
    return m_appShareName;
}

void MacRemoteControl::QueueMouseEvent(int32_t type, double x, double y, const desktop::Rect& area,
                                       desktop::Point pointer, bool followArea, const PointerCheck& accepts) {
    if (type < kLeftDown || type > kCenterUp) return;
    // A window dragged by the remote party moves under the pointer: the drag keeps the area the
    // press saw. A display is taken anew with every action.
    if (followArea || !m_haveDragRect || !m_left) m_dragRect = area;
    m_haveDragRect = true;
    Event event;
    if (x < 0 || y < 0 || std::isnan(x) || std::isnan(y)) {
        // A drag that leaves the area ends there; anything else outside it is dropped.
        if (type != kMove || !m_left) return;
        event.type = kLeftUp;
        event.x = static_cast<int32_t>(pointer.x);
        event.y = static_cast<int32_t>(pointer.y);
        m_left = false;
    } else {
        event.type = type;
        event.x = ScreenCoordinate(static_cast<double>(m_dragRect.x) + x * static_cast<double>(m_dragRect.width));
        event.y = ScreenCoordinate(static_cast<double>(m_dragRect.y) + y * static_cast<double>(m_dragRect.height));
        const bool endsDrag = type == kLeftUp && m_left;
        if (accepts && type != kMove && !endsDrag && !accepts(desktop::Point{double(event.x), double(event.y)})) {
            EnsureAppShareThread();
            return;
        }
        switch (type) {
        case kLeftDown: m_left = true; break;
        case kLeftUp: m_left = false; break;
        case kRightDown: m_right = true; break;
        case kRightUp: m_right = false; break;
        case kCenterDown: m_center = true; break;
        case kCenterUp: m_center = false; break;
        default: break;
        }
    }
    event.left = m_left;
    event.right = m_right;
    event.center = m_center;
    Queue(event);
    EnsureAppShareThread();
}

void MacRemoteControl::QueueKeyEvent(int32_t windowsKeyCode, int32_t type) {
    if (type != kKeyDown && type != kKeyUp) return;
    if (windowsKeyCode >= 0 && windowsKeyCode < kKeyCodeLimit) {
        const bool down = type == kKeyDown;
        if (windowsKeyCode == kShiftKey) {
            m_shift = down;
        } else if (windowsKeyCode == kControlKey) {
            m_control = down;
        } else if (windowsKeyCode == kAltKey) {
            m_alt = down;
        } else {
            Event event;
            event.type = type;
            event.keyCode = windowsKeyCode;
            Queue(event);
        }
    }
    EnsureAppShareThread();
}

void MacRemoteControl::QueueTextInput(const char* utf8) {
    if (utf8 == nullptr) return;
    const int length = static_cast<int>(strnlen(utf8, kMaxTextBytes));
    Event event;
    event.type = kText;
    event.text.resize(static_cast<size_t>(ConvertUTF8ToUTF16(utf8, length, nullptr, 0)));
    if (!event.text.empty()) {
        const int units = ConvertUTF8ToUTF16(utf8, length, event.text.data(), static_cast<int>(event.text.size()));
        event.text.resize(static_cast<size_t>(std::max(units, 0)));
    }
    Queue(event);
    EnsureAppShareThread();
}

void MacRemoteControl::Queue(const Event& event) {
    Event stamped = event;
    stamped.shift = m_shift;
    stamped.control = m_control;
    stamped.alt = m_alt;
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        if (m_queue.size() >= kMaxQueued) {
            dropped = ++m_dropped;
        } else {
            m_queue.push_back(stamped);
        }
    }
    if (dropped != 0) PlayerTrace("remote input queue full: event %d dropped (%d so far)\n", event.type, int(dropped));
}

void MacRemoteControl::EnsureAppShareThread() {
    if (m_thread.IsRunning() || m_injector == nullptr) return;
    PlayerTrace("` start app share thread\n");
    m_thread.Start(&ThreadEntry, this, 0, "AppShareThread");
}

void MacRemoteControl::ThreadEntry(void* self) { static_cast<MacRemoteControl*>(self)->ThreadBody(); }

void MacRemoteControl::ThreadBody() {
    PlayerTrace("Entering AppShareThreadBody\n");
    while (!m_thread.IsStopRequested()) {
        std::optional<Event> event;
        {
            std::unique_lock<std::mutex> hold(m_queueLock);
            // One event per interval, at most 50 a second; a stop request is seen at its end.
            m_stopWake.wait_for(hold, std::chrono::milliseconds(kPostIntervalMs),
                                [&] { return m_thread.IsStopRequested(); });
            if (m_thread.IsStopRequested()) break;
            if (!m_queue.empty()) {
                event = m_queue.front();
                m_queue.pop_front();
            }
        }
        if (event) Post(*event);
    }
}

desktopinput::KeyCode MacRemoteControl::KeyFor(int32_t windowsKeyCode) {
    // Keys that type no text by their keysyms; letters, digits, the space bar and punctuation by
    // what their keys type in the current layout.
    for (const SymbolKey& symbol : kSymbolKeys)
        if (symbol.windowsKeyCode == windowsKeyCode) return m_injector->keyForSymbol(symbol.keysym);
    std::string text;
    if (windowsKeyCode >= 'A' && windowsKeyCode <= 'Z') {
        text = std::string(1, static_cast<char>(windowsKeyCode - 'A' + 'a'));
    } else if ((windowsKeyCode >= '0' && windowsKeyCode <= '9') || windowsKeyCode == ' ') {
        text = std::string(1, static_cast<char>(windowsKeyCode));
    } else {
        for (const PunctuationKey& key : kPunctuationKeys)
            if (key.windowsKeyCode == windowsKeyCode) text = std::string(1, key.typed);
        if (text.empty()) return 0;
    }
    for (desktopinput::KeyCode key = 0; key < desktopinput::IInputInjector::kKeyCodeLimit; ++key) {
        const std::optional<std::string> typed = m_injector->keyText(key);
        if (typed && *typed == text) return key;
    }
    return 0;
}

void MacRemoteControl::Post(const Event& event) {
    if (event.type == kText) {
        if (!event.text.empty() && !m_injector->postText(event.text))
            PlayerTrace("Assertion failed: remote text not posted\n");
        return;
    }
    if (event.type == kKeyDown || event.type == kKeyUp) {
        // Shift-control-Q would end the sharer's session: never posted.
        if (event.shift && event.control && event.keyCode == kQKey) return;
        const desktopinput::KeyCode key = KeyFor(event.keyCode);
        if (key == 0) return;
        uint32_t modifiers = 0;
        if (event.shift) modifiers |= desktopinput::kModifierShift;
        if (event.control) modifiers |= desktopinput::kModifierControl;
        if (event.alt) modifiers |= desktopinput::kModifierAlternate;
        if (!m_injector->postKeyEvent(key, event.type == kKeyDown, modifiers))
            PlayerTrace("Assertion failed: remote key event not posted\n");
        return;
    }
    if (!m_injector->postMouseEvent(event.x, event.y, event.left, event.right, event.center))
        PlayerTrace("Assertion failed: remote pointer event not posted\n");
}
