// The text pasteboard on a private X server's CLIPBOARD, against xclip: each reads what the other
// puts. gtest first: Xlib defines macros that clash with its names.
#include <gtest/gtest.h>

#include "platform/osx/MacPasteboard.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/X11Connection.h"
#include "desktop/testing/XclipPeer.h"
#include "desktop/testing/XvfbServer.h"
#include "vm/memory/SystemAlloc.h"

namespace {

class PasteboardSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        m_connection = desktop::CX11Connection::open(m_server.displayName().c_str());
        ASSERT_NE(m_connection, nullptr);
        SetPasteboardDisplay(m_connection->display());
    }
    void TearDown() override {
        SetPasteboardDisplay(nullptr);
        m_connection.reset();
    }

    Display* display() const { return m_connection->display(); }

    // What `xclip -o` of a target prints, the pasteboard answering while xclip waits.
    std::string XclipReads(const std::string& target) {
        const std::vector<uint8_t> bytes =
            desktop::testing::xclipReads(m_server.displayName(), display(), target, [] { ServePasteboardRequests(); });
        return std::string(bytes.begin(), bytes.end());
    }

    // xclip takes the selection over with text; returns once it owns it.
    pid_t XclipOwns(const std::string& text) {
        const Atom clipboard = XInternAtom(display(), "CLIPBOARD", False);
        const Window before = XGetSelectionOwner(display(), clipboard);
        int in[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = desktop::testing::spawnXclip(
            m_server.displayName(), {"-quiet", "-i", "-selection", "clipboard", "-t", "UTF8_STRING"}, in[0], devnull);
        EXPECT_GT(pid, 0);
        close(in[0]);
        close(devnull);
        EXPECT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(in[1]);
        while (XGetSelectionOwner(display(), clipboard) == before) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << "xclip ended before taking the selection";
                return -1;
            }
            // Wakes on the pasteboard losing the selection, or to look at xclip again.
            pollfd descriptor{ConnectionNumber(display()), POLLIN, 0};
            poll(&descriptor, 1, 100);
            ServePasteboardRequests();
        }
        return pid;
    }

    desktop::testing::CXvfbServer m_server{64, 64};
    std::unique_ptr<desktop::CX11Connection> m_connection;
};

TEST_F(PasteboardSelectionTest, OtherProgramsReadWhatThePlayerPuts) {
    SetClipboardText("caf\xC3\xA9", 6);
    EXPECT_EQ(XclipReads("UTF8_STRING"), "caf\xC3\xA9");

    SetPasteboardRichText("<b>x</b>", "x");
    EXPECT_EQ(XclipReads(kPasteboardTypeRichText), "<b>x</b>");
    EXPECT_EQ(XclipReads("UTF8_STRING"), "x");
    SetClipboardText("plain", 6);
    EXPECT_EQ(XclipReads(kPasteboardTypeRichText), "") << "setting text declares the types anew";

    ClearPasteboard();
    EXPECT_EQ(XclipReads("UTF8_STRING"), "");
}

TEST_F(PasteboardSelectionTest, ThePlayerReadsWhatAnotherProgramPuts) {
    SetClipboardText("mine", 6);
    const pid_t owner = XclipOwns("theirs \xE2\x9C\x93");
    ASSERT_GT(owner, 0);
    EXPECT_TRUE(HasPasteboardText());
    PasteboardTextHolder holder;
    EXPECT_STREQ(GetPasteboardText(&holder, 6), "theirs \xE2\x9C\x93");
    char* copied = CopyPasteboardString(kPasteboardTypeString);
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied, "theirs \xE2\x9C\x93");
    zvm::systemFree(copied);
    EXPECT_EQ(GetPasteboardRichText(), nullptr);

    // Writing takes the selection back: xclip, having lost it, ends.
    SetClipboardText("mine again", 6);
    int status = 0;
    EXPECT_EQ(waitpid(owner, &status, 0), owner);
    EXPECT_EQ(XclipReads("UTF8_STRING"), "mine again");
}

}  // namespace
