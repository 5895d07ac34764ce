// The clipboard against xclip on a private X server: each reads what the other puts.
// gtest first: Xlib defines macros that clash with its names.
#include <gtest/gtest.h>

#include "platform/osx/clipboard/X11Clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desktop/X11Connection.h"
#include "desktop/testing/XclipPeer.h"
#include "desktop/testing/XvfbServer.h"
#include "platform/osx/clipboard/ClipboardFormats.h"

namespace clipboard {
namespace {

using Bytes = X11Clipboard::Bytes;

class X11ClipboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = new desktop::testing::CXvfbServer(64, 64);
        std::string error;
        if (!s_server->start(error)) s_error = error;
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_error.empty()) << s_error;
        m_connection = desktop::CX11Connection::open(s_server->displayName().c_str());
        ASSERT_NE(m_connection, nullptr);
        m_clipboard = std::make_unique<X11Clipboard>(m_connection->display());
    }
    void TearDown() override {
        m_clipboard.reset();
        m_connection.reset();
    }

    // `xclip -o` of a target, served by the clipboard while xclip waits for it.
    Bytes XclipReads(const std::string& target) {
        return desktop::testing::xclipReads(s_server->displayName(), m_connection->display(), target,
                                            [&] { m_clipboard->ProcessEvents(); });
    }

    // xclip takes the selection with `bytes` under `target`; returns once the clipboard lost it.
    pid_t XclipOwns(const std::string& target, const Bytes& bytes) {
        m_clipboard->Clear();
        EXPECT_TRUE(m_clipboard->OwnsSelection());
        int in[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = desktop::testing::spawnXclip(
            s_server->displayName(), {"-quiet", "-i", "-selection", "clipboard", "-t", target}, in[0], devnull);
        close(in[0]);
        close(devnull);
        EXPECT_EQ(write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(in[1]);
        while (m_clipboard->OwnsSelection()) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << "xclip ended before taking the selection";
                return -1;
            }
            pollfd descriptor{ConnectionNumber(m_connection->display()), POLLIN, 0};
            poll(&descriptor, 1, 1000);  // also wakes to see whether xclip is still there
            m_clipboard->ProcessEvents();
        }
        return pid;
    }

    static void Stop(pid_t pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }

    static desktop::testing::CXvfbServer* s_server;
    static std::string s_error;
    std::unique_ptr<desktop::CX11Connection> m_connection;
    std::unique_ptr<X11Clipboard> m_clipboard;
};

desktop::testing::CXvfbServer* X11ClipboardTest::s_server = nullptr;
std::string X11ClipboardTest::s_error;

struct Sample {
    const char* format;
    const char* target;
    Bytes bytes;
};

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<Sample> Samples() {
    Bytes binary(256);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i);
    Bytes big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 3);
    return {
        {"vex:text", "UTF8_STRING",
         Text("Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x9C\x93 line\nnext")},
        {"vex:html", "text/html", Text("<p>a &amp; <b>b</b></p>")},
        {"vex:rtf", "text/rtf", Text("{\\rtf1\\ansi hello\\par}")},
        {"vex:serialization:shape", "vex:serialization:shape", binary},
        {"vex:serialization:big", "vex:serialization:big", big},
    };
}

TEST_F(X11ClipboardTest, WhatIsPutXclipReadsByteIdentical) {
    for (const Sample& sample : Samples()) {
        m_clipboard->Clear();
        m_clipboard->PutData(sample.format, sample.bytes);
        EXPECT_EQ(XclipReads(sample.target), sample.bytes) << sample.format;
    }
}

TEST_F(X11ClipboardTest, WhatXclipPutsIsReadByteIdentical) {
    for (const Sample& sample : Samples()) {
        const pid_t xclip = XclipOwns(sample.target, sample.bytes);
        EXPECT_EQ(m_clipboard->GetData(sample.format), sample.bytes) << sample.format;
        const std::vector<std::string> formats = m_clipboard->GetFormats();
        const std::string flavor = FlavorOfTarget(sample.target).value_or("");
        EXPECT_NE(std::find(formats.begin(), formats.end(), flavor), formats.end()) << sample.format;
        Stop(xclip);
    }
}

// Another program takes the selection and this clipboard reads before it has seen the notice:
// the read goes to the new owner, never to what this clipboard held.
TEST_F(X11ClipboardTest, AReadBeforeTheLossIsHeardAsksTheNewOwner) {
    m_clipboard->Clear();
    m_clipboard->PutData("vex:text", Text("ours"));
    ASSERT_TRUE(m_clipboard->OwnsSelection());
    // A window of another connection takes the selection; it answers no conversion.
    std::unique_ptr<desktop::CX11Connection> other = desktop::CX11Connection::open(s_server->displayName().c_str());
    ASSERT_NE(other, nullptr);
    Display* display = other->display();
    const Window thief = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), thief, CurrentTime);
    XSync(display, False);
    m_clipboard->SetReplyTimeout(200);
    EXPECT_EQ(m_clipboard->GetData("vex:text"), std::nullopt);
    EXPECT_FALSE(m_clipboard->OwnsSelection());
    EXPECT_TRUE(m_clipboard->GetFormats().empty());
    XDestroyWindow(display, thief);
    XSync(display, False);
}

TEST_F(X11ClipboardTest, TargetsListTheOwnersFormats) {
    m_clipboard->Clear();
    m_clipboard->PutData("vex:text", Text("t"));
    m_clipboard->PutData("vex:reference:pt", MakeReferenceRecord(1, 2));
    m_clipboard->PutData("vex:serialization:pt", Text("\x0a\x0b"));
    const Bytes listed = XclipReads("TARGETS");
    EXPECT_EQ(std::string(listed.begin(), listed.end()),
              "TARGETS\nUTF8_STRING\nvex:reference:pt\nvex:serialization:pt\n");
    EXPECT_EQ(m_clipboard->GetFormats(), (std::vector<std::string>{"vex:text", "pt"}));
    m_clipboard->ClearData("pt");
    EXPECT_EQ(m_clipboard->GetFormats(), (std::vector<std::string>{"vex:text"}));
}

TEST_F(X11ClipboardTest, PromisedHandlerRunsOnceAndOnlyWhenXclipAsks) {
    int runs = 0;
    const Bytes text = Text("made on request");
    m_clipboard->Clear();
    m_clipboard->SetHandler("vex:text", [&] {
        ++runs;
        m_clipboard->PutData("vex:text", text);
    });
    m_clipboard->ProcessEvents();
    const Bytes listed = XclipReads("TARGETS");
    EXPECT_EQ(std::string(listed.begin(), listed.end()), "TARGETS\nUTF8_STRING\n");
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(XclipReads("UTF8_STRING"), text);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(XclipReads("UTF8_STRING"), text);
    m_clipboard->ProvideAllPendingData();
    EXPECT_EQ(runs, 1);
}

// A promise left when another application took the selection runs at the end but does not take
// the selection back.
TEST_F(X11ClipboardTest, PendingPromisesRunAtTheEndWithoutRetakingTheSelection) {
    int runs = 0;
    m_clipboard->Clear();
    m_clipboard->SetHandler("vex:html", [&] {
        ++runs;
        m_clipboard->PutData("vex:html", Text("<i>late</i>"));
    });
    const pid_t xclip = XclipOwns("UTF8_STRING", Text("theirs"));
    m_clipboard->ProvideAllPendingData();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(m_clipboard->OwnsSelection());
    EXPECT_EQ(m_clipboard->GetData("vex:text"), Text("theirs"));
    Stop(xclip);
}

// While busy (its owner goes) the clipboard neither clears the pasteboard nor takes it back from
// another application; each refusal is heard, and writes while it owns the pasteboard still land.
TEST_F(X11ClipboardTest, ABusyClipboardRefusesToClearOrTakeOver) {
    int tookOver = 0;
    int refused = 0;
    m_clipboard->SetOwnershipHooks([&] { ++tookOver; }, [&] { ++refused; });
    m_clipboard->Clear();
    EXPECT_EQ(tookOver, 1);
    m_clipboard->PutData("vex:text", Text("kept"));
    m_clipboard->SetBusy(true);
    m_clipboard->Clear();
    EXPECT_EQ(refused, 1);
    m_clipboard->PutData("vex:html", Text("<b>also</b>"));
    EXPECT_EQ(XclipReads("UTF8_STRING"), Text("kept"));
    EXPECT_EQ(XclipReads("text/html"), Text("<b>also</b>"));
    m_clipboard->SetBusy(false);
    const pid_t xclip = XclipOwns("UTF8_STRING", Text("theirs"));
    const int tookOverBefore = tookOver;
    m_clipboard->SetBusy(true);
    m_clipboard->PutData("vex:text", Text("mine"));
    m_clipboard->ClearData("vex:text");
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(tookOver, tookOverBefore);
    EXPECT_FALSE(m_clipboard->OwnsSelection());
    EXPECT_EQ(m_clipboard->GetData("vex:text"), Text("theirs"));
    m_clipboard->SetBusy(false);
    m_clipboard->PutData("vex:text", Text("mine"));
    EXPECT_TRUE(m_clipboard->OwnsSelection());
    EXPECT_EQ(tookOver, tookOverBefore + 1);
    Stop(xclip);
}

// Without a display: a pasteboard of this process only, the same rules, nothing on the server.
TEST_F(X11ClipboardTest, APrivatePasteboardKeepsItsDataInProcess) {
    X11Clipboard own(nullptr);
    EXPECT_TRUE(own.IsPrivate());
    m_clipboard->Clear();
    m_clipboard->PutData("vex:text", Text("general"));
    int runs = 0;
    own.SetHandler("vex:serialization:box", [&] {
        ++runs;
        own.PutData("vex:serialization:box", Text("made"));
    });
    own.PutData("vex:text", Text("private"));
    EXPECT_EQ(own.GetFormats(), (std::vector<std::string>{"box", "vex:text"}));
    EXPECT_EQ(own.PendingTargets(), (std::vector<std::string>{"vex:serialization:box"}));
    EXPECT_EQ(own.GetData("vex:serialization:box"), Text("made"));
    EXPECT_EQ(runs, 1);
    own.ClearData("box");
    EXPECT_EQ(own.GetFormats(), (std::vector<std::string>{"vex:text"}));
    EXPECT_EQ(own.GetData("vex:text"), Text("private"));
    EXPECT_EQ(XclipReads("UTF8_STRING"), Text("general"));
}

}  // namespace
}  // namespace clipboard
