// The screen device's sharing status item in a system tray on a private Xvfb: the tray is the
// test's own (it owns the tray selection and embeds what docks), so the icon's docking and
// leaving are seen from the tray's side. GTK runs in a child process of this test, as for the
// panels.
#include <gtest/gtest.h>

#include <glib-unix.h>
#include <gtk/gtk.h>

// After gtest: X11's macros (None) would change its names.
#include <X11/Xlib.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GtkUnderXvfb.h"
#include "core/camera/CoreCamera.h"
#include "core/camera/testing/CameraTesting.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "platform/osx/Mac/camera/ZV_StatusItemController.h"
#include "products/player/QuenthAddIn/GtkStatusItem.h"

namespace {

constexpr const char kTraySwitch[] = "GTK_STATUS_ITEM_UNDER_XVFB";
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;

// A tray: owns the screen's tray selection, announces it on the root window, and embeds each
// window that asks to dock, forgetting it when it is unmapped or destroyed.
class TrayHost {
public:
    TrayHost() : m_display(XOpenDisplay(nullptr)) {
        const int screen = DefaultScreen(m_display);
        const ::Window root = RootWindow(m_display, screen);
        m_window = XCreateSimpleWindow(m_display, root, 0, 0, 64, 32, 0, 0, 0);
        m_opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
        m_xembed = XInternAtom(m_display, "_XEMBED", False);
        const Atom selection = XInternAtom(m_display, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
        XSetSelectionOwner(m_display, selection, m_window, CurrentTime);
        XEvent manager{};
        manager.xclient.type = ClientMessage;
        manager.xclient.window = root;
        manager.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
        manager.xclient.format = 32;
        manager.xclient.data.l[0] = CurrentTime;
        manager.xclient.data.l[1] = static_cast<long>(selection);
        manager.xclient.data.l[2] = static_cast<long>(m_window);
        XSendEvent(m_display, root, False, StructureNotifyMask, &manager);
        XFlush(m_display);
        m_watch = g_unix_fd_add(ConnectionNumber(m_display), G_IO_IN, &TrayHost::Readable, this);
    }
    ~TrayHost() {
        g_source_remove(m_watch);
        XCloseDisplay(m_display);
    }
    const std::vector<::Window>& docked() {
        Read();
        return m_docked;
    }

private:
    static gboolean Readable(gint, GIOCondition, gpointer self) {
        static_cast<TrayHost*>(self)->Read();
        return G_SOURCE_CONTINUE;
    }
    void Read() {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == m_opcode &&
                event.xclient.data.l[1] == kRequestDock) {
                Dock(static_cast<::Window>(event.xclient.data.l[2]));
            } else if (event.type == UnmapNotify || event.type == DestroyNotify) {
                const ::Window gone = event.type == UnmapNotify ? event.xunmap.window : event.xdestroywindow.window;
                std::erase(m_docked, gone);
            }
        }
    }
    void Dock(::Window icon) {
        XSelectInput(m_display, icon, StructureNotifyMask);
        XReparentWindow(m_display, icon, m_window, 0, 0);
        XMapWindow(m_display, icon);
        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = icon;
        notify.xclient.message_type = m_xembed;
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = kEmbeddedNotify;
        notify.xclient.data.l[3] = static_cast<long>(m_window);
        XSendEvent(m_display, icon, False, NoEventMask, &notify);
        XFlush(m_display);
        m_docked.push_back(icon);
    }

    Display* m_display;
    ::Window m_window = 0;
    Atom m_opcode = 0;
    Atom m_xembed = 0;
    guint m_watch = 0;
    std::vector<::Window> m_docked;
};

// Runs GTK's loop until the condition holds; false after 30 s without it.
bool RunUntil(const std::function<bool()>& condition) {
    bool late = false;
    const guint timer = g_timeout_add_seconds(
        30,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    while (!condition() && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(timer);
    return !late;
}

// Each entry as "title" or "-" for a separator, with "(off)" when it cannot be chosen.
std::vector<std::string> Entries(GtkWidget* menu, std::vector<GtkWidget*>* widgets) {
    std::vector<std::string> entries;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child != nullptr; child = child->next) {
        auto* widget = GTK_WIDGET(child->data);
        widgets->push_back(widget);
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            entries.emplace_back("-");
            continue;
        }
        std::string entry = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
        if (!gtk_widget_get_sensitive(widget)) entry += " (off)";
        entries.push_back(entry);
    }
    g_list_free(children);
    return entries;
}

class GtkStatusItemInside : public CameraTestHeap {};

}  // namespace

TEST(GtkStatusItem, TheTrayUnderXvfb) { addinrun::RunGtkCasesUnderXvfb(kTraySwitch, "GtkStatusItemInside.*"); }

// Sharing starts: the screen device's item docks, its menu shows the item's entries as validated
// at opening (the shared display checked); its stop entry ends the share at the device's next
// step, and the item leaves the tray when the camera's last user goes.
TEST_F(GtkStatusItemInside, TheShareShowsItsItemAndItsStopEntryEndsTheShare) {
    if (std::getenv(kTraySwitch) == nullptr) GTEST_SKIP() << "run by TheTrayUnderXvfb";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    TrayHost tray;
    InstallGtkStatusItem();
    ZV_StatusItemController::s_resourceFolder = "/nonexistent";
    auto desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
    desktop->addDisplay({0, 0, 320, 200}, {1, 2, 3, 255});
    desktop->addDisplay({320, 0, 320, 200}, {1, 2, 3, 255});
    PlatformScreenCamera device(desktop);
    auto* core = new CoreCamera("1");
    device.SetCoreCamera(core);
    core->AttachDevice(&device);
    core->SetCodec("screen");
    device.AddCaptureMode(CaptureMode{320, 200, 20, 1, 0});
    core->SetMode(320, 200, true, 20);
    core->AddUsers(1);
    ASSERT_EQ(device.captureState(), PlatformScreenCamera::kCapturing);
    const ZV_StatusItemController* item = device.statusItem();
    ASSERT_NE(item, nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* icon = GtkStatusItemIcon(item);
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(RunUntil([&] { return tray.docked().size() == 1 && gtk_status_icon_is_embedded(icon); }));
    gchar* tip = gtk_status_icon_get_tooltip_text(icon);
    EXPECT_STREQ(tip, "Velnor Quenth");
    g_free(tip);
    g_signal_emit_by_name(icon, "popup-menu", 3u, static_cast<guint32>(GDK_CURRENT_TIME));
    G_GNUC_END_IGNORE_DEPRECATIONS
    GtkWidget* menu = GtkStatusItemMenu(item);
    ASSERT_NE(menu, nullptr);
    std::vector<GtkWidget*> widgets;
    EXPECT_EQ(Entries(menu, &widgets),
              (std::vector<std::string>{"Pause and Annotate", "-", "Change Shared Display", "Choose Window to Share",
                                        "Stop Screen Sharing", "Stop Control (off)", "-", "Help..."}));
    ASSERT_EQ(widgets.size(), 8U);
    std::vector<GtkWidget*> displays;
    EXPECT_EQ(Entries(gtk_menu_item_get_submenu(GTK_MENU_ITEM(widgets[2])), &displays),
              (std::vector<std::string>{"Main Display (off)", "Display 2"}));
    ASSERT_EQ(displays.size(), 2U);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(displays[0])));

    gtk_menu_item_activate(GTK_MENU_ITEM(widgets[4]));
    device.Idle();
    EXPECT_EQ(device.captureState(), 0);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_signal_emit_by_name(icon, "popup-menu", 3u, static_cast<guint32>(GDK_CURRENT_TIME));
    G_GNUC_END_IGNORE_DEPRECATIONS
    widgets.clear();
    const std::vector<std::string> stopped = Entries(GtkStatusItemMenu(item), &widgets);
    ASSERT_EQ(stopped.size(), 8U);
    EXPECT_EQ(stopped[4], "Stop Screen Sharing (off)");

    // The camera's last user gone, the item goes.
    while (core->users() > 0) core->AddUsers(-1);
    EXPECT_EQ(device.statusItem(), nullptr);
    EXPECT_EQ(GtkStatusItemIcon(item), nullptr);
    EXPECT_TRUE(RunUntil([&] { return tray.docked().empty(); }));
    ZV_StatusItemController::s_resourceFolder.clear();
}
