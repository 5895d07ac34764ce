// Stands for the browser-engine helper in tests: serves "VelnorRuzArozuroion<n>" (n its only
// argument) and answers on "VelnorAddinConnection<n>": a navigation sends the page's picture and
// two event texts; every other request comes back as the event text "got:<selector><arguments>",
// and a script "open:URL" as a window-open request.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <sys/socket.h>

#include "platformplayer/browser/BrowserHelperChannel.h"
#include "platformplayer/browser/tests/BrowserStandInPicture.h"

namespace {

std::string Describe(const HelperMessage& message) {
    std::string text = message.selector;
    for (const HelperArgument& arg : message.arguments) {
        char number[64];
        switch (arg.kind) {
        case 'd':
            std::snprintf(number, sizeof number, "%g", arg.numbers[0]);
            text += " " + std::string(number);
            break;
        case 'i': text += " " + std::to_string(arg.integer); break;
        case 'b': text += arg.flag ? " YES" : " NO"; break;
        default: text += " " + arg.bytes;
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string channel = argv[1];
    const int served = ServeHelperChannel("VelnorRuzArozuroion" + channel);
    if (served < 0) return 1;
    // The served socket is non-blocking for the add-in's loop; here accept blocks.
    (void)fcntl(served, F_SETFL, fcntl(served, F_GETFL) & ~O_NONBLOCK);
    int addin = -1;
    const auto tell = [&](HelperMessage message) {
        if (addin < 0) addin = ConnectHelperChannel("VelnorAddinConnection" + channel);
        if (addin >= 0 && !WriteHelperMessage(addin, EncodeHelperMessage(message))) {
            close(addin);
            addin = -1;
        }
    };
    tell({"OnBrowserEventString:", {HelperText("got:started " + channel)}});
    int width = 64;
    int height = 48;
    for (;;) {
        const int fd = accept(served, nullptr, nullptr);
        if (fd < 0) return 1;
        HelperMessage message;
        HelperMessageReader reader;
        while (ReadHelperMessage(fd, &reader, &message)) {
            if (message.selector == "canGoBack" || message.selector == "canGoForward") {
                (void)WriteHelperMessage(
                    fd, EncodeHelperMessage({"reply:", {HelperBool(message.selector == "canGoBack")}}));
                continue;
            }
            if (message.selector == "setPageSize:") {
                width = static_cast<int>(message.arguments[0].numbers[0]);
                height = static_cast<int>(message.arguments[1].numbers[0]);
            }
            // The page's picture comes before the request's echo.
            if (message.selector == "NavigateTo:")
                tell({"OnBitmapData:WithSize:",
                      {HelperData(BrowserStandInPicture(width, height)), HelperSize(width, height)}});
            tell({"OnBrowserEventString:", {HelperText("got:" + Describe(message))}});
            if (message.selector == "NavigateTo:") {
                tell({"OnBrowserEventString:", {HelperText("addinTrace:loaded " + message.arguments[0].bytes)}});
                tell({"OnBrowserEventString:", {HelperText("JSDispatch:windowOpen:file:///etc/passwd")}});
                tell({"OnBrowserEventString:", {HelperText("loaded:" + message.arguments[0].bytes)}});
            }
            // A script "open:URL" asks the add-in to open a window on the URL.
            if (message.selector == "executeJavascript:" && message.arguments[0].bytes.rfind("open:", 0) == 0)
                tell({"OnBrowserEventString:",
                      {HelperText("JSDispatch:windowOpen:" + message.arguments[0].bytes.substr(5))}});
            if (message.selector == "terminateApp") return 0;
        }
        close(fd);
    }
}
