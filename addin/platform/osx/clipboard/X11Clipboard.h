#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The general clipboard on the X11 CLIPBOARD selection, over the application's own display
// connection. Data put here is kept by this object and handed to whoever converts the selection;
// promised data is made by its handler only when a reader asks for it. Single-threaded: it runs
// on the thread that owns the connection, and picks only the events of its own window from the
// queue, so it shares the connection with the application's windows.
// Made without a display it is a private pasteboard: the same rules over data kept in-process,
// always owned by this object, seen by no other application.
namespace clipboard {

class X11Clipboard {
public:
    using Bytes = std::vector<uint8_t>;
    using Handler = std::function<void()>;

    // Null: a private pasteboard.
    explicit X11Clipboard(Display* display);
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Takes the selection over and empties it; promises stay.
    void Clear();
    // Removes one format (every target whose flavour name is the format).
    void ClearData(const std::string& format);
    // Puts bytes under a target (formats map through TargetOfFormat).
    void PutData(const std::string& target, Bytes bytes);
    // Promises a target: the handler runs once, when a reader asks, and is expected to PutData.
    void SetHandler(const std::string& target, Handler handler);
    // Runs every promise still pending (before the clipboard goes away).
    void ProvideAllPendingData();

    // The bytes of a target from the selection's owner, or none when it has none.
    std::optional<Bytes> GetData(const std::string& target);
    // The owner's targets, and their flavour names.
    std::vector<std::string> GetTargets();
    std::vector<std::string> GetFormats();

    bool OwnsSelection() const { return m_owned; }
    bool IsPrivate() const { return m_display == nullptr; }
    // Set around a final ProvideAllPendingData (the owner goes): while it is set nothing clears
    // the pasteboard, and a take-over is refused (the refusal hook hears of it).
    void SetBusy(bool busy) { m_busy = busy; }
    bool busy() const { return m_busy; }
    // `tookOver` hears each time this clipboard empties the pasteboard and owns it (Clear, or a
    // write or ClearData while another application owned it); `refused` each refused take-over.
    void SetOwnershipHooks(std::function<void()> tookOver, std::function<void()> refused) {
        m_tookOver = std::move(tookOver);
        m_refused = std::move(refused);
    }
    // The targets promised and not yet provided, in promise order.
    std::vector<std::string> PendingTargets() const;
    // Serves the selection events waiting for this clipboard's window; answers promises.
    void ProcessEvents();
    // How long a conversion may take before the owner counts as gone.
    void SetReplyTimeout(int milliseconds) { m_replyTimeoutMs = milliseconds; }
    Window window() const { return m_window; }

private:
    void LoseSelection();
    // Whether this clipboard still owns the selection, asking the server when it thinks so.
    bool StillOwnsSelection();
    Atom Intern(const std::string& name);
    std::string NameOf(Atom atom);
    void TakeOwnership();
    // Clear unless busy; false when refused.
    bool TakeOver();
    void DeclareTarget(const std::string& target);
    void ProvideData(const std::string& target);
    void HandleEvent(XEvent& event);
    void AnswerRequest(const XSelectionRequestEvent& request);
    bool WaitForEvent(int type, XEvent& out);
    std::optional<Bytes> ReadProperty(Atom& type);
    std::optional<Bytes> ReadIncremental();
    std::optional<Bytes> Convert(Atom target, Atom& type);

    Display* m_display;
    Window m_window = 0;
    Atom m_clipboard, m_targets, m_utf8, m_incr, m_property;
    bool m_owned = false;
    bool m_providingAll = false;
    bool m_busy = false;
    std::function<void()> m_tookOver, m_refused;
    int m_replyTimeoutMs = 10000;
    std::map<std::string, Bytes> m_data;
    std::vector<std::string> m_order;
    std::vector<std::pair<std::string, Handler>> m_pending;
};

}  // namespace clipboard
