#include "platformplayer/window/XdndTarget.h"

#include <X11/Xatom.h>

#include "platform/PlayerTrace.h"
#include "platformplayer/window/PlayerDropTarget.h"
#include "platformplayer/window/UriList.h"

namespace {

constexpr long kVersion = 5;
// A drag names at most this many types in its type list.
constexpr unsigned long kMaxTypes = 64;

}  // namespace

XdndTarget::XdndTarget(Display* display, ::Window window, std::function<SPOINT(int32_t, int32_t)> toPlayer)
    : m_display(display), m_window(window), m_toPlayer(std::move(toPlayer)) {
    const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    m_enter = atom("XdndEnter");
    m_position = atom("XdndPosition");
    m_status = atom("XdndStatus");
    m_leave = atom("XdndLeave");
    m_drop = atom("XdndDrop");
    m_finished = atom("XdndFinished");
    m_selection = atom("XdndSelection");
    m_typeList = atom("XdndTypeList");
    m_copy = atom("XdndActionCopy");
    m_uriList = atom("text/uri-list");
    m_property = atom("QUENTH_XDND_DATA");
    const long version = kVersion;
    XChangeProperty(display, window, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
}

bool XdndTarget::HandleEvent(const XEvent& event) {
    if (event.type == SelectionNotify && event.xselection.requestor == m_window &&
        event.xselection.selection == m_selection) {
        OnSelection(event.xselection);
        return true;
    }
    if (event.type != ClientMessage || event.xclient.format != 32) return false;
    const XClientMessageEvent& message = event.xclient;
    if (message.message_type == m_enter) {
        OnEnter(message);
    } else if (message.message_type == m_position) {
        OnPosition(message);
    } else if (message.message_type == m_leave) {
        PlayerTrace("DraggingExited\n");
        if (static_cast<::Window>(message.data.l[0]) == m_source) {
            if (m_entered && m_target != nullptr) m_target->DragExit();
            Reset();
        }
    } else if (message.message_type == m_drop) {
        OnDrop(message);
    } else {
        return false;
    }
    return true;
}

void XdndTarget::Reset() {
    m_source = 0;
    m_offered = m_requested = m_haveData = m_entered = m_dropPending = false;
    m_files.clear();
}

void XdndTarget::OnEnter(const XClientMessageEvent& message) {
    PlayerTrace("DraggingEntered\n");
    Reset();
    m_source = static_cast<::Window>(message.data.l[0]);
    if ((message.data.l[1] >> 24) < 3) return;  // too old a source: nothing offered
    std::vector<Atom> types;
    if ((message.data.l[1] & 1) != 0) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_source, m_typeList, 0, kMaxTypes, False, XA_ATOM, &actual, &format, &count,
                               &after, &data) == Success &&
            actual == XA_ATOM && format == 32 && data != nullptr) {
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) types.push_back(static_cast<Atom>(atoms[i]));
        }
        if (data != nullptr) XFree(data);
    } else {
        for (int i = 2; i < 5; ++i) types.push_back(static_cast<Atom>(message.data.l[i]));
    }
    for (Atom type : types) m_offered = m_offered || type == m_uriList;
}

void XdndTarget::OnPosition(const XClientMessageEvent& message) {
    PlayerTrace("DraggingUpdated\n");
    if (static_cast<::Window>(message.data.l[0]) != m_source || m_source == 0) return;
    const int rootX = static_cast<int>((message.data.l[2] >> 16) & 0xFFFF);
    const int rootY = static_cast<int>(message.data.l[2] & 0xFFFF);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(m_display, DefaultRootWindow(m_display), m_window, rootX, rootY, &x, &y, &child);
    m_point = m_toPlayer(x, y);
    if (m_offered && !m_requested) {
        m_requested = true;
        XConvertSelection(m_display, m_selection, m_uriList, m_property, m_window,
                          static_cast<Time>(message.data.l[3]));
    }
    if (m_entered && m_target != nullptr) m_target->DragOver(m_point);
    // Accepted: positions keep coming (bit 1), the action is a copy.
    SendToSource(m_status, Accepting() ? 3 : 0, 0, 0, Accepting() ? static_cast<long>(m_copy) : None);
}

void XdndTarget::OnDrop(const XClientMessageEvent& message) {
    PlayerTrace("PerformDragOperation\n");
    if (static_cast<::Window>(message.data.l[0]) != m_source || m_source == 0) return;
    if (!Accepting() || !m_requested) {
        Finish();
        return;
    }
    if (!m_haveData) {
        m_dropPending = true;  // the files are on their way
        return;
    }
    Finish();
}

void XdndTarget::OnSelection(const XSelectionEvent& selection) {
    if (m_source == 0 || m_haveData) return;
    m_haveData = true;
    std::string list;
    if (selection.property != None) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // One byte past the limit tells a longer list, which is refused whole.
        if (XGetWindowProperty(m_display, m_window, selection.property, 0, kMaxUriListBytes / 4 + 1, True,
                               AnyPropertyType, &actual, &format, &count, &after, &data) == Success &&
            format == 8 && data != nullptr && after == 0 && count <= kMaxUriListBytes)
            list.assign(reinterpret_cast<const char*>(data), count);
        if (data != nullptr) XFree(data);
    }
    if (ParseFileUriList(list, &m_files) && m_target != nullptr) {
        m_entered = true;
        m_target->DragEnter(m_files, m_point);
    }
    if (m_dropPending) Finish();
}

void XdndTarget::Finish() {
    const bool accepted = m_entered && !m_files.empty();
    if (accepted && m_target != nullptr) m_target->DragDrop(m_point);
    SendToSource(m_finished, accepted ? 1 : 0, accepted ? static_cast<long>(m_copy) : None, 0, 0);
    Reset();
}

void XdndTarget::SendToSource(Atom type, long l1, long l2, long l3, long l4) {
    if (m_source == 0) return;
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = m_display;
    reply.xclient.window = m_source;
    reply.xclient.message_type = type;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = static_cast<long>(m_window);
    reply.xclient.data.l[1] = l1;
    reply.xclient.data.l[2] = l2;
    reply.xclient.data.l[3] = l3;
    reply.xclient.data.l[4] = l4;
    XSendEvent(m_display, m_source, False, NoEventMask, &reply);
    XFlush(m_display);
}
