#pragma once
// The program on a private Xvfb, watched from a test connection that hears every window mapped:
// the server, the connection, a folder for the program's output and standard error, and the
// program started there on a movie. Include after gtest (X11's macros change its names).
#include <X11/Xlib.h>

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"

namespace addinrun {

class ProgramOnXvfb {
public:
    explicit ProgramOnXvfb(const std::string& folderName) : m_folder(folderName) {}
    ~ProgramOnXvfb() {
        if (m_display != nullptr) XCloseDisplay(m_display);
    }
    // The server and the watching connection; false with error set when either fails.
    bool StartServer(std::string* error) {
        if (!m_server.start(*error)) return false;
        m_display = XOpenDisplay(m_server.displayName().c_str());
        if (m_display == nullptr) {
            *error = "cannot open " + m_server.displayName();
            return false;
        }
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
        return true;
    }
    // The program on the movie with GTK's environment and the extra NAME=value settings: its id,
    // or 0 with error set.
    pid_t StartProgram(const std::string& movie, const std::vector<std::pair<std::string, std::string>>& settings,
                       std::string* error) {
        std::vector<std::string> environment = GtkProgramEnvironment(m_server.displayName());
        // Fontconfig keeps the configuration GTK's text loaded to the end, and a run a signal ends
        // under a dialog never gets to let it go; nothing else is excused.
        const std::filesystem::path suppressions = m_folder.Path() / "lsan.supp";
        std::ofstream(suppressions) << "leak:libfontconfig.so\n";
        SetEnvironmentVariable(&environment, "LSAN_OPTIONS", "suppressions=" + suppressions.string());
        for (const auto& [name, value] : settings) SetEnvironmentVariable(&environment, name, value);
        const pid_t program = quenth::testpeers::SpawnProcess({Program(), movie}, m_folder.Path(), {}, Output(),
                                                              Errors(), error, environment);
        return program > 0 ? program : 0;
    }
    Display* display() const { return m_display; }
    std::filesystem::path Folder() const { return m_folder.Path(); }
    std::filesystem::path Output() const { return m_folder.Path() / "addin.out"; }
    std::filesystem::path Errors() const { return m_folder.Path() / "addin.err"; }
    // What the program wrote, both streams, for a failure's message.
    std::string Written() const { return FileText(Output()) + FileText(Errors()); }

private:
    desktop::testing::CXvfbServer m_server{1024, 768};
    quenth::testpeers::TempDirectory m_folder;
    Display* m_display = nullptr;
};

}  // namespace addinrun
