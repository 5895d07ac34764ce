#pragma once
// A drag source of the X drag-and-drop protocol for tests that drop on a window of the same
// display: it offers one type, moves over the target, drops and serves its data.
#include <X11/Xlib.h>

#include <string>
#include <vector>

// A window of its own owns the drag's selection; positions are the root window's.
class XdndTestSource {
public:
    XdndTestSource(Display* display, ::Window target) : m_display(display), m_target(target) {
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, InternAtom("XdndSelection"), m_window, CurrentTime);
    }
    ~XdndTestSource() { XDestroyWindow(m_display, m_window); }
    ::Window window() const { return m_window; }
    ::Atom InternAtom(const char* name) { return XInternAtom(m_display, name, False); }
    void Send(const char* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = m_target;
        e.xclient.message_type = InternAtom(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(m_window);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(m_display, m_target, False, NoEventMask, &e);
        XFlush(m_display);
    }
    void Enter(::Atom type) { Send("XdndEnter", 5L << 24, static_cast<long>(type), None, None); }
    void Position(int x, int y) {
        Send("XdndPosition", 0, (x << 16) | y, CurrentTime, static_cast<long>(InternAtom("XdndActionCopy")));
    }
    void Drop() { Send("XdndDrop", 0, CurrentTime, 0, 0); }
    void Leave() { Send("XdndLeave", 0, 0, 0, 0); }
    // The source's side of one event: the target's status and finish, the data it asks for.
    bool Handle(const XEvent& e) {
        if (e.xany.window != m_window) return false;
        if (e.type == ClientMessage && e.xclient.message_type == InternAtom("XdndStatus")) {
            statuses.push_back((e.xclient.data.l[1] & 1) != 0);
        } else if (e.type == ClientMessage && e.xclient.message_type == InternAtom("XdndFinished")) {
            finished = true;
            finishedAccepted = (e.xclient.data.l[1] & 1) != 0;
        } else if (e.type == SelectionRequest) {
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XChangeProperty(m_display, r.requestor, r.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.property = r.property;
            reply.xselection.time = r.time;
            XSendEvent(m_display, r.requestor, False, NoEventMask, &reply);
            XFlush(m_display);
        }
        return true;
    }
    std::string data;
    std::vector<bool> statuses;
    bool finished = false;
    bool finishedAccepted = false;

private:
    Display* m_display;
    ::Window m_target;
    ::Window m_window;
};
