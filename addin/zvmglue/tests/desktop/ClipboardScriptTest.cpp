// Clipboard from a compiled movie on a private X server, with xclip as the other application:
// what the movie puts xclip reads byte for byte, and what xclip puts the movie reads; custom
// formats come back as the very object (same process) or as a clone decoded from their AMF bytes;
// reads outside the read window and bad AMF bytes from outside fail cleanly.
// gtest first: Xlib defines macros that clash with its names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/Security/SecurityContext.h"
#include "desktop/X11Connection.h"
#include "desktop/testing/XclipPeer.h"
#include "desktop/testing/XvfbServer.h"
#include "zvmglue/desktop/ClipboardGlue.h"

namespace {

using namespace stagemovie;
using Bytes = std::vector<uint8_t>;

const char* const kDocument = R"(
package {
import zorvel.desktop.Clipboard;
import zorvel.desktop.ClipboardFormats;
import zorvel.desktop.ClipboardTransferMode;
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Main extends Sprite {
    private var n: int = 0;
    private var item: Object = {name: "box", sizes: [3, 4], nested: {deep: true}};
    public function Main() {
        super();
        this.addEventListener("enterFrame", this.step);
    }
    private function onPaste(e: Event): void {
        trace("paste", Clipboard.generalClipboard.getData(ClipboardFormats.TEXT_FORMAT));
    }
    private function attempt(what: String, f: Function): void {
        try { trace(what, f()); } catch (e: Error) { trace(what, "error", e.errorID); }
    }
    private function step(e: Event): void {
        var c: Clipboard = Clipboard.generalClipboard;
        switch (n++) {
        case 0:
            this.stage.addEventListener("paste", this.onPaste);
            this.stage.focus = this;
            trace("same", c == Clipboard.generalClipboard);
            attempt("construct", function(): * { return new Clipboard(); });
            trace("text", c.setData(ClipboardFormats.TEXT_FORMAT, "h\u00e9llo clipboard"));
            trace("custom", c.setData("box", item));
            trace("url", c.setData(ClipboardFormats.URL_FORMAT, "http://example.org/"));
            attempt("null data", function(): * { return c.setData("box", null); });
            trace("formats", c.formats.join(","));
            trace("has", c.hasFormat("box"), c.hasFormat(ClipboardFormats.URL_FORMAT));
            attempt("early read", function(): * { return c.getData(ClipboardFormats.TEXT_FORMAT); });
            break;
        case 1:
            trace("read text", c.getData(ClipboardFormats.TEXT_FORMAT));
            trace("original", c.getData("box", ClipboardTransferMode.ORIGINAL_ONLY) === item);
            var clone: Object = c.getData("box", ClipboardTransferMode.CLONE_ONLY);
            trace("clone", clone === item, clone.name, clone.sizes.join("+"), clone.nested.deep);
            attempt("mode", function(): * { return c.getData("box", "sideways"); });
            c.clearData("box");
            trace("cleared", c.formats.join(","));
            break;
        case 2:
            trace("xclip text", c.getData(ClipboardFormats.TEXT_FORMAT));
            trace("xclip formats", c.formats.join(","));
            break;
        case 3:
            var copy: Object = c.getData("box");
            trace("xclip clone", copy.name, copy.sizes.join("+"), copy.nested.deep);
            trace("xclip original", c.getData("box", ClipboardTransferMode.ORIGINAL_ONLY));
            break;
        case 4:
            attempt("bad amf", function(): * { return c.getData("box"); });
            break;
        }
    }
}
}
)";

// Promises: each handler runs only when a reader asks, once; what is still promised runs when the
// content goes.
const char* const kPromiseDocument = R"(
package {
import zorvel.desktop.Clipboard;
import zorvel.desktop.ClipboardFormats;
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Main extends Sprite {
    private var n: int = 0;
    private var texts: int = 0;
    private var boxes: int = 0;
    public function Main() {
        super();
        this.addEventListener("enterFrame", this.step);
    }
    private function text(): String {
        this.texts++;
        trace("text handler", this.texts);
        return "promised \u00fc";
    }
    private function box(): Object {
        this.boxes++;
        trace("box handler", this.boxes);
        return {name: "late", n: this.boxes};
    }
    private function step(e: Event): void {
        var c: Clipboard = Clipboard.generalClipboard;
        switch (n++) {
        case 0:
            trace("text", c.setDataHandler(ClipboardFormats.TEXT_FORMAT, this.text));
            trace("box", c.setDataHandler("box", this.box));
            trace("html", c.setDataHandler(ClipboardFormats.HTML_FORMAT,
                                           function(): String { throw new Error("no html"); }));
            trace("url", c.setDataHandler(ClipboardFormats.URL_FORMAT, this.text));
            try { c.setDataHandler("box", null); } catch (err: Error) { trace("null handler", err.errorID); }
            trace("formats", c.formats.join(","), this.texts, this.boxes);
            break;
        case 1:
            trace("after reads", this.texts, this.boxes);
            break;
        }
    }
}
}
)";

class ClipboardScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        m_connection = desktop::CX11Connection::open(m_server.displayName().c_str());
        ASSERT_NE(m_connection, nullptr);
        zvmglue::SetClipboardDisplay(m_connection->display());
    }
    void TearDown() override {
        zvmglue::SetClipboardDisplay(nullptr);
        Stop(m_owner);
    }

    // `xclip -o` of a target, the movie's clipboard answering while xclip waits.
    Bytes XclipReads(const std::string& target) {
        return desktop::testing::xclipReads(m_server.displayName(), m_connection->display(), target,
                                            [&] { zvmglue::ServeClipboardEvents(); });
    }

    // xclip takes the selection with `bytes` under `target`; returns once it owns it.
    void XclipOwns(const std::string& target, const Bytes& bytes) {
        Stop(m_owner);
        Display* display = m_connection->display();
        const Atom selection = XInternAtom(display, "CLIPBOARD", False);
        // The selection passes to a window of the test's own connection first (the movie's
        // clipboard hears it lose the selection): a killed owner's window id may be handed to the
        // next xclip, which would then look like no change at all.
        if (m_markerConnection == nullptr) {
            m_markerConnection = desktop::CX11Connection::open(m_server.displayName().c_str());
            ASSERT_NE(m_markerConnection, nullptr);
            Display* own = m_markerConnection->display();
            m_marker = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 1, 1, 0, 0, 0);
        }
        XSetSelectionOwner(m_markerConnection->display(), selection, m_marker, CurrentTime);
        XSync(m_markerConnection->display(), False);
        const Window before = m_marker;
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        m_owner = desktop::testing::spawnXclip(
            m_server.displayName(), {"-quiet", "-i", "-selection", "clipboard", "-t", target}, in[0], devnull);
        close(in[0]);
        close(devnull);
        ASSERT_EQ(write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(in[1]);
        for (;;) {
            const Window owner = XGetSelectionOwner(display, selection);
            if (owner != None && owner != before) return;
            int status = 0;
            ASSERT_NE(waitpid(m_owner, &status, WNOHANG), m_owner) << "xclip ended before taking the selection";
            pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
            poll(&descriptor, 1, 100);  // the owner is asked again; xclip sends us nothing
            zvmglue::ServeClipboardEvents();
        }
    }

    static void Stop(pid_t& pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    desktop::testing::CXvfbServer m_server{64, 64};
    std::unique_ptr<desktop::CX11Connection> m_connection;
    pid_t m_owner = -1;
    std::unique_ptr<desktop::CX11Connection> m_markerConnection;
    Window m_marker = None;
};

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t Count(const Lines& lines, const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

TEST_F(ClipboardScriptTest, TextAndObjectsBothWaysThroughXclip) {
    Bytes text, amf;
    // An array nested far deeper than any real value: the reader refuses it.
    Bytes deep;
    for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x09, 0x03, 0x01});
    SecurityContext content;
    content.movieVersion = 12;
    MovieRun run = Play(
        DocumentMovie(kDocument, "Main", 1), 6,
        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            switch (tick) {
            case 1:
                text = XclipReads("UTF8_STRING");
                amf = XclipReads("vex:serialization:box");
                // A paste opens the read window for this and the later frames.
                EXPECT_TRUE(player->RaiseClipboardCommand(
                    PlatformKeyEvent(11, true, false, false, false, false, false, false, false, 0)));
                break;
            // Decomposed, as some applications put it: read composed.
            case 2: XclipOwns("UTF8_STRING", Bytes{'f', 'r', 'o', 'm', ' ', 'u', 0xCC, 0x88}); break;
            case 3: XclipOwns("vex:serialization:box", amf); break;
            case 4: XclipOwns("vex:serialization:box", deep); break;
            }
        },
        true, &content);
    EXPECT_EQ(std::string(text.begin(), text.end()), "h\xC3\xA9llo clipboard");
    ASSERT_GT(amf.size(), 2u);
    EXPECT_EQ(amf[0], 0x0A);  // an AMF object
    EXPECT_TRUE(Has(run.lines, "same true"));
    EXPECT_TRUE(Has(run.lines, "construct error 2178"));
    EXPECT_TRUE(Has(run.lines, "text true"));
    EXPECT_TRUE(Has(run.lines, "custom true"));
    EXPECT_TRUE(Has(run.lines, "url false"));
    EXPECT_TRUE(Has(run.lines, "null data error 2007"));
    EXPECT_TRUE(Has(run.lines, "formats vex:text,box"));
    EXPECT_TRUE(Has(run.lines, "has true false"));
    EXPECT_TRUE(Has(run.lines, "early read error 2179"));
    EXPECT_TRUE(Has(run.lines, "paste h\xC3\xA9llo clipboard"));
    EXPECT_TRUE(Has(run.lines, "read text h\xC3\xA9llo clipboard"));
    EXPECT_TRUE(Has(run.lines, "original true"));
    EXPECT_TRUE(Has(run.lines, "clone false box 3+4 true"));
    EXPECT_TRUE(Has(run.lines, "mode error 0"));
    EXPECT_TRUE(Has(run.lines, "cleared vex:text"));
    EXPECT_TRUE(Has(run.lines, "xclip text from \xC3\xBC"));
    EXPECT_TRUE(Has(run.lines, "xclip formats vex:text"));
    EXPECT_TRUE(Has(run.lines, "xclip clone box 3+4 true"));
    EXPECT_TRUE(Has(run.lines, "xclip original null"));
    // The reader's nesting bound: a stack overflow error, not a crash.
    EXPECT_TRUE(Has(run.lines, "bad amf error 1023"));
    EXPECT_EQ(run.uncaught, 0);
}

TEST_F(ClipboardScriptTest, PromisesRunWhenXclipAsksAndTheRestWhenTheContentGoes) {
    Bytes first, second, amf, html, reference;
    SecurityContext content;
    content.movieVersion = 12;
    MovieRun run = Play(
        DocumentMovie(kPromiseDocument, "Main", 1), 3,
        [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick == 1) {
                // The handlers (closures only the clipboard holds) outlive collections.
                for (int i = 0; i < 3; ++i) core->gc()->collect(false, true);
                first = XclipReads("UTF8_STRING");
                second = XclipReads("UTF8_STRING");
                amf = XclipReads("vex:serialization:box");
                html = XclipReads("text/html");
            } else if (tick == 2) {
                // The reference half of "box" is still promised: the reset makes it.
                player->ResetPlayer(false);
                reference = XclipReads("vex:reference:box");
                player->timelineStarted = true;
                player->OnMovieStart();
            }
        },
        true, &content);
    EXPECT_TRUE(Has(run.lines, "text true"));
    EXPECT_TRUE(Has(run.lines, "box true"));
    EXPECT_TRUE(Has(run.lines, "html true"));
    EXPECT_TRUE(Has(run.lines, "url false"));
    EXPECT_TRUE(Has(run.lines, "null handler 2007"));
    // Listed while only promised, nothing made yet.
    EXPECT_TRUE(Has(run.lines, "formats vex:text,box,vex:html 0 0"));
    EXPECT_EQ(std::string(first.begin(), first.end()), "promised \xC3\xBC");
    EXPECT_EQ(second, first);
    ASSERT_GT(amf.size(), 2u);
    EXPECT_EQ(amf[0], 0x0A);
    // The handler that threw left the empty string.
    EXPECT_TRUE(html.empty());
    EXPECT_TRUE(Has(run.lines, "after reads 1 1"));
    EXPECT_EQ(Count(run.lines, "text handler"), 1u);
    EXPECT_TRUE(Has(run.lines, "box handler 2"));
    EXPECT_EQ(Count(run.lines, "box handler"), 2u);
    ASSERT_EQ(reference.size(), 16u);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    EXPECT_EQ(reference[0], pid >> 24);
    EXPECT_EQ(reference[3], pid & 0xFF);
    EXPECT_EQ(run.uncaught, 0);
}

}  // namespace
