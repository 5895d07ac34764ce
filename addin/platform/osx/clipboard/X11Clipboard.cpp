#include "platform/osx/clipboard/X11Clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/osx/clipboard/ClipboardFormats.h"

namespace clipboard {
namespace {

// Larger incremental transfers are refused rather than kept without bound.
constexpr size_t kMaxIncomingBytes = size_t{256} << 20;

struct OwnWindow {
    Window window;
};

Bool IsForWindow(Display*, XEvent* event, XPointer arg) {
    const Window window = reinterpret_cast<OwnWindow*>(arg)->window;
    switch (event->type) {
    case SelectionRequest: return event->xselectionrequest.owner == window;
    case SelectionClear: return event->xselectionclear.window == window;
    case SelectionNotify: return event->xselection.requestor == window;
    case PropertyNotify: return event->xproperty.window == window;
    default: return False;
    }
}

}  // namespace

X11Clipboard::X11Clipboard(Display* display) : m_display(display) {
    if (display == nullptr) {
        m_clipboard = m_targets = m_utf8 = m_incr = m_property = None;
        m_owned = true;
        return;
    }
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    m_window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                             CopyFromParent, CWEventMask, &attributes);
    m_clipboard = Intern("CLIPBOARD");
    m_targets = Intern("TARGETS");
    m_utf8 = Intern("UTF8_STRING");
    m_incr = Intern("INCR");
    m_property = Intern("ZORVEL_CLIPBOARD");
}

X11Clipboard::~X11Clipboard() {
    if (m_display == nullptr) return;
    if (m_owned && XGetSelectionOwner(m_display, m_clipboard) == m_window) {
        XSetSelectionOwner(m_display, m_clipboard, None, CurrentTime);
    }
    XDestroyWindow(m_display, m_window);
    XFlush(m_display);
}

Atom X11Clipboard::Intern(const std::string& name) { return XInternAtom(m_display, name.c_str(), False); }

std::string X11Clipboard::NameOf(Atom atom) {
    if (atom == None) return {};
    char* name = XGetAtomName(m_display, atom);
    if (name == nullptr) return {};
    std::string text(name);
    XFree(name);
    return text;
}

void X11Clipboard::TakeOwnership() {
    if (m_display == nullptr) {
        m_owned = true;
        return;
    }
    XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
    m_owned = XGetSelectionOwner(m_display, m_clipboard) == m_window;
}

void X11Clipboard::Clear() { (void)TakeOver(); }

bool X11Clipboard::TakeOver() {
    if (m_busy) {
        if (m_refused) m_refused();
        return false;
    }
    m_data.clear();
    m_order.clear();
    TakeOwnership();
    if (m_tookOver) m_tookOver();
    return true;
}

std::vector<std::string> X11Clipboard::PendingTargets() const {
    std::vector<std::string> names;
    for (const auto& pending : m_pending) names.push_back(pending.first);
    return names;
}

void X11Clipboard::ClearData(const std::string& format) {
    if (!m_owned) {
        (void)TakeOver();
        return;
    }
    for (auto it = m_order.begin(); it != m_order.end();) {
        if (FlavorOfTarget(*it) == format || *it == TargetOfFormat(format)) {
            m_data.erase(*it);
            it = m_order.erase(it);
        } else {
            ++it;
        }
    }
}

// Before every write: the selection must be ours; while the remaining promises are run at the
// end, a selection another application took is left to it.
void X11Clipboard::DeclareTarget(const std::string& target) {
    if (!m_owned) {
        if (m_providingAll || !TakeOver()) return;
    }
    if (std::find(m_order.begin(), m_order.end(), target) == m_order.end()) m_order.push_back(target);
}

void X11Clipboard::PutData(const std::string& target, Bytes bytes) {
    const std::string name = TargetOfFormat(target);
    DeclareTarget(name);
    if (!m_owned) return;
    m_data[name] = std::move(bytes);
}

void X11Clipboard::SetHandler(const std::string& target, Handler handler) {
    const std::string name = TargetOfFormat(target);
    auto found = std::find_if(m_pending.begin(), m_pending.end(), [&](const auto& p) { return p.first == name; });
    if (found == m_pending.end()) {
        m_pending.emplace_back(name, std::move(handler));
    } else {
        found->second = std::move(handler);
    }
    DeclareTarget(name);
}

void X11Clipboard::ProvideData(const std::string& target) {
    auto found = std::find_if(m_pending.begin(), m_pending.end(), [&](const auto& p) { return p.first == target; });
    if (found == m_pending.end()) return;
    // Taken off first: a handler that reads the clipboard must not run itself again.
    Handler handler = std::move(found->second);
    m_pending.erase(found);
    if (handler) handler();
    if (m_owned && m_data.find(target) == m_data.end()) m_data[target] = {};
}

void X11Clipboard::ProvideAllPendingData() {
    const std::vector<std::string> names = PendingTargets();
    m_providingAll = true;
    for (const std::string& name : names) ProvideData(name);
    m_providingAll = false;
}

void X11Clipboard::AnswerRequest(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = m_display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const Atom property = request.property == None ? request.target : request.property;
    if (m_owned && request.selection == m_clipboard) {
        if (request.target == m_targets) {
            std::vector<Atom> atoms{m_targets};
            for (const std::string& name : m_order) atoms.push_back(Intern(name));
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
            reply.property = property;
        } else {
            const std::string name = NameOf(request.target);
            ProvideData(name);
            auto found = m_data.find(name);
            // One property holds what one request can carry; larger data is refused, not cut.
            const size_t limit = static_cast<size_t>(XMaxRequestSize(m_display)) * 4 - 256;
            if (found != m_data.end() && found->second.size() <= limit) {
                const Atom type = request.target == m_utf8 ? m_utf8 : request.target;
                XChangeProperty(m_display, request.requestor, property, type, 8, PropModeReplace, found->second.data(),
                                static_cast<int>(found->second.size()));
                reply.property = property;
            }
        }
    }
    XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(m_display);
}

void X11Clipboard::HandleEvent(XEvent& event) {
    if (event.type == SelectionRequest) {
        AnswerRequest(event.xselectionrequest);
    } else if (event.type == SelectionClear && event.xselectionclear.selection == m_clipboard) {
        LoseSelection();
    }
}

void X11Clipboard::LoseSelection() {
    m_owned = false;
    m_data.clear();
    m_order.clear();
}

bool X11Clipboard::StillOwnsSelection() {
    if (!m_owned || m_display == nullptr) return m_owned;
    // The server decides: the notice of a lost selection may still be on its way, and a read
    // meanwhile must not answer with what this clipboard held.
    if (XGetSelectionOwner(m_display, m_clipboard) != m_window) LoseSelection();
    return m_owned;
}

void X11Clipboard::ProcessEvents() {
    if (m_display == nullptr) return;
    OwnWindow own{m_window};
    XEvent event;
    while (XCheckIfEvent(m_display, &event, IsForWindow, reinterpret_cast<XPointer>(&own))) HandleEvent(event);
}

// Serves requests meanwhile; false when the owner does not answer in time.
bool X11Clipboard::WaitForEvent(int type, XEvent& out) {
    OwnWindow own{m_window};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_replyTimeoutMs);
    for (;;) {
        XFlush(m_display);
        while (XCheckIfEvent(m_display, &out, IsForWindow, reinterpret_cast<XPointer>(&own))) {
            if (out.type == type) return true;
            HandleEvent(out);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd descriptor{ConnectionNumber(m_display), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(left));
    }
}

std::optional<X11Clipboard::Bytes> X11Clipboard::ReadProperty(Atom& type) {
    Bytes bytes;
    long offset = 0;
    for (;;) {
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_window, m_property, offset, 1 << 16, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success) {
            return std::nullopt;
        }
        if (type == None) {
            if (data != nullptr) XFree(data);
            return std::nullopt;
        }
        // 32-bit items come as longs in Xlib's buffer.
        const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
        const size_t size = count * unit;
        if (bytes.size() + size > kMaxIncomingBytes) {
            XFree(data);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), data, data + size);
        XFree(data);
        offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
        if (after == 0) break;
    }
    XDeleteProperty(m_display, m_window, m_property);
    return bytes;
}

std::optional<X11Clipboard::Bytes> X11Clipboard::ReadIncremental() {
    Bytes all;
    for (;;) {
        XEvent event;
        do {
            if (!WaitForEvent(PropertyNotify, event)) return std::nullopt;
        } while (event.xproperty.atom != m_property || event.xproperty.state != PropertyNewValue);
        Atom type = None;
        std::optional<Bytes> chunk = ReadProperty(type);
        if (!chunk) return std::nullopt;
        if (chunk->empty()) return all;
        if (all.size() + chunk->size() > kMaxIncomingBytes) return std::nullopt;
        all.insert(all.end(), chunk->begin(), chunk->end());
    }
}

std::optional<X11Clipboard::Bytes> X11Clipboard::Convert(Atom target, Atom& type) {
    XDeleteProperty(m_display, m_window, m_property);
    XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
    XEvent event;
    do {
        if (!WaitForEvent(SelectionNotify, event)) return std::nullopt;
    } while (event.xselection.selection != m_clipboard);
    if (event.xselection.property == None) return std::nullopt;
    std::optional<Bytes> bytes = ReadProperty(type);
    if (bytes && type == m_incr) return ReadIncremental();
    return bytes;
}

std::optional<X11Clipboard::Bytes> X11Clipboard::GetData(const std::string& target) {
    const std::string name = TargetOfFormat(target);
    if (StillOwnsSelection()) {
        ProvideData(name);
        auto found = m_data.find(name);
        if (found == m_data.end()) return std::nullopt;
        return found->second;
    }
    if (XGetSelectionOwner(m_display, m_clipboard) == None) return std::nullopt;
    Atom type = None;
    return Convert(Intern(name), type);
}

std::vector<std::string> X11Clipboard::GetTargets() {
    if (StillOwnsSelection()) return m_order;
    std::vector<std::string> names;
    if (XGetSelectionOwner(m_display, m_clipboard) == None) return names;
    Atom type = None;
    std::optional<Bytes> bytes = Convert(m_targets, type);
    if (!bytes || type != XA_ATOM) return names;
    const size_t count = bytes->size() / sizeof(long);
    for (size_t i = 0; i < count; ++i) {
        long atom = 0;
        std::copy_n(bytes->data() + i * sizeof(long), sizeof(long), reinterpret_cast<uint8_t*>(&atom));
        names.push_back(NameOf(static_cast<Atom>(atom)));
    }
    return names;
}

std::vector<std::string> X11Clipboard::GetFormats() { return FormatsOfTargets(GetTargets()); }

}  // namespace clipboard
