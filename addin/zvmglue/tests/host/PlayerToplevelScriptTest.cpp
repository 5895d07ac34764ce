// What script reaches of the player's toplevel through the VM's byte streams: character sets of
// the multi-byte reads and writes, the system code page of ByteArray.toString, and object
// encoding 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/Security/SecurityContext.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlatformEncoding.h"
#include "vm/core/Exception.h"
#include "vm/core/StringUtf8Buffer.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptContextFrame.h"

namespace {

using Lines = std::vector<std::string>;

// The system encoding for one test, put back after it.
struct SystemEncoding {
    explicit SystemEncoding(const char* name) { SetSystemEncodingForTesting(name); }
    ~SystemEncoding() { SetSystemEncodingForTesting(nullptr); }
};

// A byte array's bytes as hex pairs joined by spaces.
constexpr char kHex[] = R"(
import zorvel.utils.ByteArray;
function hex(b: ByteArray): String {
    var out: String = "";
    for (var i: int = 0; i < b.length; i++) {
        var h: String = b[i].toString(16);
        out += (i > 0 ? " " : "") + (h.length < 2 ? "0" + h : h);
    }
    return out;
}
)";

TEST(PlayerToplevelScript, MultiByteTextRoundTripsThroughItsCharacterSet) {
    SystemEncoding utf8("UTF-8");
    struct Case {
        const char* charset;
        const char* text;  // script string literal
        const char* bytes;
    };
    const Case cases[] = {
        {"utf-8", "h\\u00e9llo", "68 c3 a9 6c 6c 6f"},
        {"ISO-8859-1", "h\\u00e9llo", "68 e9 6c 6c 6f"},
        {"windows-1252", "\\u20ac1", "80 31"},
        {"shift_jis", "\\u65e5\\u672c", "93 fa 96 7b"},
        {"unicode", "h\\u00e9", "68 00 e9 00"},
        {"unicodeFFFE", "h\\u00e9", "00 68 00 e9"},
        // A name the charset table lacks is the system's code page.
        {"no-such-charset", "h\\u00e9", "68 c3 a9"},
    };
    for (const Case& c : cases) {
        const std::string program = std::string(kHex) + "var text: String = \"" + c.text + "\";\n" +
                                    "var b: ByteArray = new ByteArray();\n" + "b.writeMultiByte(text, \"" + c.charset +
                                    "\");\n" + "trace(hex(b));\n" + "b.position = 0;\n" +
                                    "trace(b.readMultiByte(b.length, \"" + c.charset + "\") == text, b.position);\n";
        ScriptRun run = RunPrograms({program});
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.uncaught, 0) << c.charset;
        const std::string length = std::to_string((std::string(c.bytes).size() + 1) / 3);
        EXPECT_EQ(run.lines, (Lines{c.bytes, "true " + length})) << c.charset;
    }
}

TEST(PlayerToplevelScript, UTF16ReadsWholeUnitsAndStopsAtATerminator) {
    ScriptRun run = RunPrograms({std::string(kHex) + R"(
var b: ByteArray = new ByteArray();
b.writeByte(0x41); b.writeByte(0); b.writeByte(0x42); b.writeByte(0); b.writeByte(0x43);
b.position = 0;
var odd: String = b.readMultiByte(5, "unicode");
trace(odd, odd.length, b.position);
var c: ByteArray = new ByteArray();
c.writeByte(0x61); c.writeByte(0); c.writeByte(0x62);
c.position = 0;
var cut: String = c.readMultiByte(3, "utf-8");
trace(cut, cut.length, c.position);
)"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // Five bytes of UTF-16 hold two units; a NUL ends the text but its bytes are read.
    EXPECT_EQ(run.lines, (Lines{"AB 2 5", "a 1 3"}));
}

TEST(PlayerToplevelScript, ToStringDecodesInTheSystemCodePageOnlyWhileTheSwitchIsOn) {
    SystemEncoding shiftJis("Shift_JIS");
    ScriptRun run = RunPrograms({R"(
import zorvel.system.System;
import zorvel.utils.ByteArray;
var b: ByteArray = new ByteArray();
b.writeByte(0x93); b.writeByte(0xFA); b.writeByte(0x96); b.writeByte(0x7B);
trace(b.toString() == "\u65e5\u672c");
System.useCodePage = true;
trace(b.toString() == "\u65e5\u672c", b.toString().length);
var marked: ByteArray = new ByteArray();
marked.writeUTFBytes("\ufeffx\u00e9");
trace(marked.toString() == "x\u00e9");
System.useCodePage = false;
)"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"false", "true 2", "true"}));
}

TEST(PlayerToplevelScript, ObjectEncodingZeroWritesAndReadsAMF0) {
    ScriptRun run = RunPrograms({std::string(kHex) + R"(
import zorvel.utils.ByteArray;
var b: ByteArray = new ByteArray();
b.objectEncoding = 0;
b.writeObject("hi");
b.writeObject(true);
b.writeObject(null);
trace(hex(b));
var shared: Object = {n: 2.5};
var o: Object = {p: shared, q: shared, list: [1, "two"], when: new Date(86400000)};
b.writeObject(o);
b.position = 0;
trace(b.readObject(), b.readObject(), b.readObject());
var back: Object = b.readObject();
trace(back.p.n, back.p === back.q, back.list.length, back.list[1], back.when.getTime(), b.bytesAvailable);
var a3: ByteArray = new ByteArray();
a3.writeObject("hi");
trace(hex(a3));
)"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"02 00 02 68 69 01 01 05", "hi true null", "2.5 true 2 two 86400000 0", "06 05 68 69"}));
}

TEST(PlayerToplevelScript, AMF0FromAPeerReferencesFromIndexZeroAndATruncatedValueIsRefused) {
    ScriptRun run = RunPrograms({R"(
import zorvel.utils.ByteArray;
function bytes(list: Array): ByteArray {
    var b: ByteArray = new ByteArray();
    for each (var x: int in list) b.writeByte(x);
    b.position = 0;
    b.objectEncoding = 0;
    return b;
}
// A strict array (entry 0) of an object (entry 1) and a reference to that object.
var peer: ByteArray = bytes([0x0A, 0, 0, 0, 2, 0x03, 0, 1, 0x61, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
                             0, 0, 0x09, 0x07, 0, 1]);
var list: Array = peer.readObject();
trace(list.length, list[0].a, list[0] === list[1], peer.bytesAvailable);
var cut: ByteArray = bytes([0x02, 0, 5, 0x68]);
try { cut.readObject(); } catch (e: Error) { trace(e.errorID, cut.position); }
var empty: ByteArray = bytes([]);
try { empty.readObject(); } catch (e: Error) { trace(e.errorID); }
var deep: Object = {};
var inner: Object = deep;
for (var i: int = 0; i < 100; i++) { inner.next = {}; inner = inner.next; }
var sink: ByteArray = bytes([]);
try { sink.writeObject(deep); } catch (e: Error) { trace(e.errorID, sink.length); }
)"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"2 1 true 0", "2030 0", "2030", "2130 0"}));
}

TEST(PlayerToplevelScript, LocalTrustIsTheRunningCodesSandboxAndNeedsRunningCode) {
    struct Case {
        int32_t sandbox;
        int32_t trusted;
    };
    const Case cases[] = {
        {SecurityContext::kLocalTrusted, 1},
        {SecurityContext::kRemote, 0},
        {SecurityContext::kLocalWithFile, 0},
        {SecurityContext::kLocalWithNetwork, 0},
    };
    for (const Case& c : cases) {
        SecurityContext content;
        content.sandboxType = c.sandbox;
        std::string outside;
        int32_t answer = -1;
        ScriptRunOptions options;
        options.before = [&](PlayerZvmCore* core) { core->SetContentSecurityContext(&content); };
        options.after = [&](PlayerZvmCore* core) {
            PlayerToplevel* top = core->toplevel();
            PlayerZvmCore::Guarded(
                core, [&] { top->IsLocalTrusted(); },
                [&](Exception* e) { outside = StringUtf8Buffer(core->string(e->value())).c_str(); });
            ScriptContextFrame frame(core, core->CodeContextForMovie(nullptr));
            PlayerZvmCore::Guarded(
                core, [&] { answer = top->runsTrustedCode() ? 1 : 0; }, [](Exception*) {});
            frame.Leave();
        };
        const ScriptRun run = RunPrograms({"trace('ran');\n"}, options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(outside, "SecurityError: Error #2000") << c.sandbox;
        EXPECT_EQ(answer, c.trusted) << c.sandbox;
    }
}

TEST(PlayerToplevelScript, TheScriptPlayerIsTheRunningCodesMovie) {
    ScriptRunOptions options;
    options.after = [](PlayerZvmCore* core) {
        ScriptPlayer first(core->player());
        ScriptPlayer second(core->player());
        PlayerToplevel* top = core->GetToplevelForMovie(&first);
        ASSERT_EQ(core->GetToplevelForMovie(&second), top);
        // Outside script (the player building timeline objects) the first movie that runs here.
        EXPECT_EQ(top->GetScriptPlayer(), &first);
        ScriptContextFrame frame(core, core->CodeContextForMovie(&second));
        EXPECT_EQ(top->GetScriptPlayer(), &second);
        frame.Leave();
        for (ScriptPlayer* movie : {&first, &second}) {
            core->ForgetMovieCode(movie);
            top->RemoveMovie(movie);
        }
    };
    EXPECT_TRUE(RunPrograms({"trace('ran');\n"}, options).booted);
}

}  // namespace
