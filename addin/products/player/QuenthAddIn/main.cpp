// velnorquenthaddin: the add-in. Reads its command line into the user defaults' argument domain
// and runs the application (LaunchArguments.h has the usage).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PlayerTrace.h"
#include "products/player/QuenthAddIn/AddinInstalls.h"
#include "products/player/QuenthAddIn/LaunchArguments.h"
#include "products/player/QuenthAddIn/MacSAPApplication.h"
#include "products/player/QuenthAddIn/RuntimeKernelHost.h"
#include "products/player/QuenthAddIn/ShutdownSignals.h"
#include "products/player/QuenthAddIn/UserDefaults.h"

int main(int argc, char** argv) {
    // A file-size limit makes a write fail (and the recorder say so) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    (void)ShutdownSignals::Install();
    quenth::CommandLine line = LaunchCommandLine();
    if (!line.parse(argc, argv)) return line.exitStatus();
    LaunchArguments arguments;
    std::string error;
    if (!ParseLaunchArguments(LaunchWords(line), &arguments, &error)) return line.refused(error);
    // Standard error carries the program's own sentences; the runtime's trace goes to its log
    // (and there too with --verbose).
    SetPlayerTraceOnStandardError(arguments.verbose);
    UserDefaults defaults(arguments.argumentDomain, UserDefaults::DefaultPath());
    if (!defaults.Load())
        std::fprintf(stderr, "velnorquenthaddin: %s is not a defaults file; it is replaced\n", defaults.path().c_str());
    InstallAddinLibraries();
    // The media SDK's diagnostic lines reach the runtime log through the kernel's host hook.
    RuntimeKernelHost::Install();
    int status = 0;
    {
        MacSAPApplication application(arguments, &defaults, argc > 0 ? argv[0] : "velnorquenthaddin");
        status = application.Run();
    }
    RuntimeKernelHost::Remove();
    return status;
}
