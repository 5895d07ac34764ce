#pragma once
// The desktop's screen-saver inhibit service on the session bus (org.freedesktop.ScreenSaver's
// Inhibit and UnInhibit), through GIO's D-Bus client. An inhibit lasts while the connection that
// asked for it stays open, so the connection lives as long as this object. Main thread only;
// each call waits at most kCallTimeoutMs for the bus.
#include <cstdint>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

class ScreenSaverInhibitor {
public:
    static constexpr int32_t kCallTimeoutMs = 1000;

    // `busAddress`: a D-Bus address; empty for the session bus ($DBUS_SESSION_BUS_ADDRESS, else
    // $XDG_RUNTIME_DIR/bus when that socket exists; never a bus started on demand).
    explicit ScreenSaverInhibitor(std::string busAddress = {});
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    // Whether a bus is there and a program owns the service's name on it.
    bool ServiceAvailable();
    // The service's cookie of a new inhibit, 0 when it could not be had.
    uint32_t Inhibit(const std::string& application, const std::string& reason);
    // Ends the inhibit of the cookie (nothing for 0).
    void UnInhibit(uint32_t cookie);

private:
    GDBusConnection* Connection();

    std::string m_address;
    GDBusConnection* m_connection = nullptr;
    bool m_connectTried = false;
};
