#include "platformplayer/ScreenSaverInhibitor.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "platform/PlayerTrace.h"

namespace {

constexpr const char kService[] = "org.freedesktop.ScreenSaver";
constexpr const char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr const char kInterface[] = "org.freedesktop.ScreenSaver";

std::string SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    return "unix:path=" + socket;
}

// One method call's reply, or null (the error traced).
GVariant* Call(GDBusConnection* connection, const char* service, const char* path, const char* interface,
               const char* method, GVariant* arguments, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, service, path, interface, method, arguments,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  ScreenSaverInhibitor::kCallTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        PlayerTrace("ScreenSaverInhibitor: %s failed: %s\n", method, error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
    }
    return reply;
}

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(std::string busAddress) : m_address(std::move(busAddress)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    if (m_connection != nullptr) {
        (void)g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
}

GDBusConnection* ScreenSaverInhibitor::Connection() {
    if (m_connectTried) return m_connection;
    m_connectTried = true;
    const std::string address = m_address.empty() ? SessionBusAddress() : m_address;
    if (address.empty()) return nullptr;
    GError* error = nullptr;
    m_connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (m_connection == nullptr) {
        PlayerTrace("ScreenSaverInhibitor: no session bus: %s\n", error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
        return nullptr;
    }
    // The program goes on when the bus does.
    g_dbus_connection_set_exit_on_close(m_connection, FALSE);
    return m_connection;
}

bool ScreenSaverInhibitor::ServiceAvailable() {
    GDBusConnection* connection = Connection();
    if (connection == nullptr) return false;
    GVariant* reply = Call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", kService), "(b)");
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

uint32_t ScreenSaverInhibitor::Inhibit(const std::string& application, const std::string& reason) {
    GDBusConnection* connection = Connection();
    if (connection == nullptr) return 0;
    GVariant* reply = Call(connection, kService, kPath, kInterface, "Inhibit",
                           g_variant_new("(ss)", application.c_str(), reason.c_str()), "(u)");
    if (reply == nullptr) return 0;
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    return cookie;
}

void ScreenSaverInhibitor::UnInhibit(uint32_t cookie) {
    GDBusConnection* connection = Connection();
    if (cookie == 0 || connection == nullptr) return;
    if (GVariant* reply =
            Call(connection, kService, kPath, kInterface, "UnInhibit", g_variant_new("(u)", cookie), "()"))
        g_variant_unref(reply);
}
