#include "products/player/QuenthAddIn/GtkPrint.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <limits>

#include "platform/PlayerTrace.h"
#include "products/player/QuenthAddIn/GtkPanels.h"

namespace {

// What the panels chose, kept from one job to the next as the print info is.
GtkPageSetup* s_pageSetup = nullptr;
GtkPrintSettings* s_settings = nullptr;
GtkPrinter* s_printer = nullptr;

template <typename T>
void Keep(T** slot, T* value) {
    if (value != nullptr) g_object_ref(value);
    if (*slot != nullptr) g_object_unref(*slot);
    *slot = value;
}

GtkPageSetup* PageSetup() {
    if (s_pageSetup == nullptr) s_pageSetup = gtk_page_setup_new();
    return s_pageSetup;
}

GtkPrintSettings* Settings() {
    if (s_settings == nullptr) s_settings = gtk_print_settings_new();
    return s_settings;
}

// The paper, its printable area (from the paper's bottom-left corner) and the orientation.
void Describe(GtkPageSetup* setup, NSPrintInfo& info) {
    info.paperWidth = gtk_page_setup_get_paper_width(setup, GTK_UNIT_POINTS);
    info.paperHeight = gtk_page_setup_get_paper_height(setup, GTK_UNIT_POINTS);
    const double left = gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS);
    const double bottom = gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_POINTS);
    info.imageableX = left;
    info.imageableY = bottom;
    info.imageableWidth = gtk_page_setup_get_page_width(setup, GTK_UNIT_POINTS);
    info.imageableHeight = gtk_page_setup_get_page_height(setup, GTK_UNIT_POINTS);
    const GtkPageOrientation orientation = gtk_page_setup_get_orientation(setup);
    info.portrait =
        orientation == GTK_PAGE_ORIENTATION_PORTRAIT || orientation == GTK_PAGE_ORIENTATION_REVERSE_PORTRAIT;
}

// The settings' pages as one range, 1-based; every page when they name none.
void ChosenRange(GtkPrintSettings* settings, NSPrintInfo& info) {
    info.firstPage = 1;
    info.lastPage = std::numeric_limits<int32_t>::max();
    if (gtk_print_settings_get_print_pages(settings) != GTK_PRINT_PAGES_RANGES) return;
    gint count = 0;
    GtkPageRange* ranges = gtk_print_settings_get_page_ranges(settings, &count);
    if (ranges != nullptr && count > 0) {
        int32_t first = std::numeric_limits<int32_t>::max(), last = 0;
        for (gint i = 0; i < count; ++i) {
            first = std::min(first, ranges[i].start + 1);
            last = std::max(last, ranges[i].end + 1);
        }
        info.firstPage = first;
        info.lastPage = last;
    }
    g_free(ranges);
}

// Return takes the dialog's default answer wherever the dialog starts (its first field is a
// combo box, which would open on Return).
void FocusDefault(GtkWidget* dialog) {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    if (ok == nullptr) return;
    gtk_widget_set_can_default(ok, TRUE);
    gtk_widget_grab_default(ok);
    gtk_widget_grab_focus(ok);
}

struct Sending {
    GMainLoop* loop = nullptr;
    bool done = false;
    bool sent = false;
};

void JobDone(GtkPrintJob*, gpointer data, const GError* error) {
    auto* sending = static_cast<Sending*>(data);
    if (error != nullptr) PlayerTrace("print job not sent: %s\n", error->message);
    sending->sent = error == nullptr;
    sending->done = true;
    g_main_loop_quit(sending->loop);
}

}  // namespace

bool RunGtkPageLayout(NSPrintInfo& info) {
    if (!GtkReady()) {
        PlayerTrace("page setup panel not shown: no display for it, cancelled\n");
        return false;
    }
    GtkWidget* dialog = gtk_page_setup_unix_dialog_new("Page Setup", nullptr);
    auto* setupDialog = GTK_PAGE_SETUP_UNIX_DIALOG(dialog);
    gtk_page_setup_unix_dialog_set_page_setup(setupDialog, PageSetup());
    gtk_page_setup_unix_dialog_set_print_settings(setupDialog, Settings());
    FocusDefault(dialog);
    const bool accepted = RunGtkModalDialog(dialog) == GTK_RESPONSE_OK;
    if (accepted) {
        Keep(&s_pageSetup, gtk_page_setup_unix_dialog_get_page_setup(setupDialog));
        Keep(&s_settings, gtk_page_setup_unix_dialog_get_print_settings(setupDialog));
        Describe(PageSetup(), info);
    }
    gtk_widget_destroy(dialog);
    GtkSettle();
    return accepted;
}

bool RunGtkPrintPanel(NSPrintInfo& info) {
    if (!GtkReady()) {
        PlayerTrace("print panel not shown: no display for it, cancelled\n");
        return false;
    }
    GtkWidget* dialog = gtk_print_unix_dialog_new("Print", nullptr);
    auto* printDialog = GTK_PRINT_UNIX_DIALOG(dialog);
    gtk_print_unix_dialog_set_page_setup(printDialog, PageSetup());
    gtk_print_unix_dialog_set_settings(printDialog, Settings());
    // The pages come as one PDF: the printer needs to take nothing else.
    gtk_print_unix_dialog_set_manual_capabilities(printDialog, GTK_PRINT_CAPABILITY_GENERATE_PDF);
    gtk_print_unix_dialog_set_embed_page_setup(printDialog, FALSE);
    FocusDefault(dialog);
    const bool accepted = RunGtkModalDialog(dialog) == GTK_RESPONSE_OK &&
                          gtk_print_unix_dialog_get_selected_printer(printDialog) != nullptr;
    if (accepted) {
        Keep(&s_printer, gtk_print_unix_dialog_get_selected_printer(printDialog));
        GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(printDialog);
        Keep(&s_settings, settings);
        g_object_unref(settings);
        Keep(&s_pageSetup, gtk_print_unix_dialog_get_page_setup(printDialog));
        Describe(PageSetup(), info);
        ChosenRange(Settings(), info);
        info.printerName = gtk_printer_get_name(s_printer);
    }
    gtk_widget_destroy(dialog);
    GtkSettle();
    return accepted;
}

bool RunGtkPrintOperation(ZV_PlayerPrintView& view, const NSPrintInfo& info) {
    if (s_printer == nullptr || info.printerName.empty()) {
        PlayerTrace("no printer chosen: the pages are not printed\n");
        return false;
    }
    int32_t first = 0, pages = 0;
    view.knowsPageRange(&first, &pages);
    // The document holds only the chosen pages: the printer prints all of it.
    GtkPrintSettings* settings = gtk_print_settings_copy(Settings());
    gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_ALL);
    gtk_print_settings_set_page_ranges(settings, nullptr, 0);
    GtkPrintJob* job = gtk_print_job_new("Player pages", s_printer, settings, PageSetup());
    GError* error = nullptr;
    Sending sending;
    if (!gtk_print_job_set_source_file(job, view.document().c_str(), &error)) {
        PlayerTrace("print job has no document: %s\n", error != nullptr ? error->message : "");
        g_clear_error(&error);
        g_object_unref(settings);
        g_object_unref(job);
        return false;
    }
    const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
    PlayerTrace("sending %d page(s) to \"%s\"%s%s\n", pages, info.printerName.c_str(), uri != nullptr ? " as " : "",
                uri != nullptr ? uri : "");
    sending.loop = g_main_loop_new(nullptr, FALSE);
    g_object_unref(settings);
    gtk_print_job_send(job, &JobDone, &sending, nullptr);
    // The job may be done within the call.
    if (!sending.done) g_main_loop_run(sending.loop);
    g_main_loop_unref(sending.loop);
    g_object_unref(job);
    return sending.sent;
}

void InstallGtkPrinting() {
    MacPrint::s_host.runPageLayout = &RunGtkPageLayout;
    MacPrint::s_host.runPrintPanel = &RunGtkPrintPanel;
    MacPrint::s_host.runOperation = &RunGtkPrintOperation;
}
