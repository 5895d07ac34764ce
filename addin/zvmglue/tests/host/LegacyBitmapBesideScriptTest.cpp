// The legacy BitmapData class beside the script VM's: the same operations on the same pixels give
// the same pixels, read back through each engine's getPixel32.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GCHeap.h"
#include "zvmglue/catalog/ScriptHostInstall.h"

namespace {

using Pixels = std::vector<uint32_t>;
constexpr int kWidth = 8, kHeight = 6;
constexpr uint8_t kLegacyVersion = 10;

// One operation on "d" (with a source "s"), in each engine's own words.
struct Operation {
    const char* name;
    std::string script;  // the script VM's statement
    std::string legacy;  // legacy assembler text
};

// Legacy assembler text: values are push operands ("7", "double:2.5", "\"text\"", "true"), or
// code that leaves one value when they start with '@'.
namespace legacy {
std::string Value(const std::string& v) { return v.rfind('@', 0) == 0 ? v.substr(1) : "push " + v + "\n"; }
std::string Pushed(const std::vector<std::string>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += Value(*it);
    return code + "push " + std::to_string(args.size()) + "\n";
}
std::string Var(const std::string& name) { return "push \"" + name + "\"\ngetVariable\n"; }
std::string Construct(const std::string& klass, const std::vector<std::string>& args,
                      const std::string& package = "geom") {
    return Pushed(args) + Var("zorvel") + "push \"" + package + "\"\ngetMember\npush \"" + klass + "\"\nnewMethod\n";
}
std::string CallOn(const std::string& object, const std::string& method, const std::vector<std::string>& args) {
    return Pushed(args) + Var(object) + "push \"" + method + "\"\ncallMethod\n";
}
std::string Do(const std::string& method, const std::vector<std::string>& args) {
    return CallOn("d", method, args) + "pop\n";
}
std::string Rect(int x, int y, int w, int h) {
    return "@" + Construct("Rectangle", {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
}
std::string Point(int x, int y) { return "@" + Construct("Point", {std::to_string(x), std::to_string(y)}); }
std::string Number(uint32_t v) { return "double:" + std::to_string(v); }
const std::string kSource = "@" + Var("s");
// The bitmap "name" with the pixels, set one by one.
std::string Make(const std::string& name, const Pixels& pixels) {
    std::string code = "push \"" + name + "\"\n" +
                       Pushed({std::to_string(kWidth), std::to_string(kHeight), "true", "0"}) + Var("zorvel") +
                       "push \"display\"\ngetMember\npush \"BitmapData\"\nnewMethod\nsetVariable\n";
    for (size_t i = 0; i < pixels.size(); ++i)
        code +=
            CallOn(name, "setPixel32", {std::to_string(i % kWidth), std::to_string(i / kWidth), Number(pixels[i])}) +
            "pop\n";
    return code;
}
std::string Dump() {
    std::string code;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            code += CallOn("d", "getPixel32", {std::to_string(x), std::to_string(y)}) + "trace\n";
    return code;
}

struct Traced {
    std::vector<std::string> lines;
    static void Sink(void* context, const std::string& line) { static_cast<Traced*>(context)->lines.push_back(line); }
};
}  // namespace legacy

// What the legacy engine makes of each operation: the pixels of "d" after it, in a player of its
// own on an empty movie.
std::vector<Pixels> RunLegacy(const std::vector<Operation>& operations, const Pixels& d, const Pixels& s) {
    const bool ownHeap = zvm::GCHeap::instance() == nullptr;
    if (ownHeap) zvm::GCHeap::init(zvm::GCHeapConfig());
    std::vector<Pixels> out;
    {
        DwzWriter writer(kLegacyVersion, SRECT{0, 8000, 0, 6000}, 12 << 8);
        writer.ShowFrame();
        const std::vector<uint8_t> bytes = writer.Finish(false);
        InstallScriptHostHooks();  // what the code that makes the player does first
        ActionPlayer player;
        ScriptPlayer& movie = *player.RootMovie();
        movie.SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie.FinishData();
        movie.SetDataComplete(true, movie.Version());
        player.DoActions(0);
        for (const Operation& op : operations) {
            const ActionAssembly code =
                AssembleActions(legacy::Make("d", d) + legacy::Make("s", s) + op.legacy + legacy::Dump());
            EXPECT_EQ(code.error, "") << op.name;
            legacy::Traced traced;
            player.Interpreter().SetTraceSink(&legacy::Traced::Sink, &traced);
            player.Interpreter().DoActions(code.bytes.data(), static_cast<int32_t>(code.bytes.size()), kLegacyVersion,
                                           &movie);
            player.Interpreter().SetTraceSink(nullptr, nullptr);
            Pixels pixels;
            for (const std::string& line : traced.lines) pixels.push_back(static_cast<uint32_t>(std::stoll(line)));
            EXPECT_EQ(pixels.size(), size_t{kWidth * kHeight})
                << op.name << ": " << (traced.lines.empty() ? "" : traced.lines[0]);
            out.push_back(pixels);
        }
    }
    if (ownHeap) zvm::GCHeap::destroy();
    return out;
}

std::string ArrayLiteral(const Pixels& pixels) {
    std::ostringstream out;
    out << "[";
    for (size_t i = 0; i < pixels.size(); ++i) out << (i ? "," : "") << pixels[i];
    out << "]";
    return out.str();
}

// What the script VM makes of each operation.
std::vector<Pixels> RunScript(const std::vector<Operation>& operations, const Pixels& d, const Pixels& s) {
    std::string program =
        "import zorvel.display.*;\n"
        "import zorvel.geom.*;\n"
        "import zorvel.filters.*;\n"
        "function make(pixels: Array) {\n"
        "    var b = new BitmapData(" +
        std::to_string(kWidth) + ", " + std::to_string(kHeight) +
        ", true, 0);\n"
        "    for (var i: int = 0; i < pixels.length; i++) b.setPixel32(i % b.width, int(i / b.width), pixels[i]);\n"
        "    return b;\n"
        "}\n"
        "function dump(b): void {\n"
        "    var t: String = \"\";\n"
        "    for (var y: int = 0; y < b.height; y++) for (var x: int = 0; x < b.width; x++)\n"
        "        t += (t.length > 0 ? \" \" : \"\") + uint(b.getPixel32(x, y)).toString(16);\n"
        "    trace(t);\n"
        "}\n"
        "var d, s;\n";
    for (const Operation& op : operations)
        program +=
            "d = make(" + ArrayLiteral(d) + "); s = make(" + ArrayLiteral(s) + ");\n" + op.script + ";\ndump(d);\n";
    ScriptRunOptions options;
    options.dwzVersion = 13;
    const ScriptRun run = RunPrograms({program}, options);
    std::vector<Pixels> out;
    for (const std::string& line : run.lines) {
        Pixels pixels;
        std::istringstream in(line);
        std::string word;
        while (in >> word) pixels.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        out.push_back(pixels);
    }
    return out;
}

TEST(LegacyBitmapBesideScript, TheSameOperationsGiveTheSamePixels) {
    using legacy::Do, legacy::Rect, legacy::Point, legacy::Number, legacy::kSource;
    const std::string ct =
        "@" + legacy::Construct("ColorTransform", {"double:0.5", "1", "double:0.25", "1", "10", "0", "-20", "0"});
    const std::vector<Operation> operations = {
        {"noise", "d.noise(7, 10, 200, 7, false)", Do("noise", {"7", "10", "200", "7", "false"})},
        {"grey noise", "d.noise(99, 0, 255, 8, true)", Do("noise", {"99", "0", "255", "8", "true"})},
        {"perlinNoise", "d.perlinNoise(4, 3, 2, 5, false, true, 7, false)",
         Do("perlinNoise", {"4", "3", "2", "5", "false", "true", "7", "false"})},
        {"pixelDissolve", "d.pixelDissolve(s, new Rectangle(1, 1, 6, 4), new Point(0, 1), 3, 12, 0xFF00FF00)",
         Do("pixelDissolve", {kSource, Rect(1, 1, 6, 4), Point(0, 1), "3", "12", Number(0xFF00FF00u)})},
        {"threshold",
         "d.threshold(s, new Rectangle(0, 0, 8, 6), new Point(0, 0), \">\", 0x80808080, 0x8000FF00, 0xFFFFFFFF, true)",
         Do("threshold", {kSource, Rect(0, 0, 8, 6), Point(0, 0), "\">\"", Number(0x80808080u), Number(0x8000FF00u),
                          Number(0xFFFFFFFFu), "true"})},
        {"colorTransform",
         "d.colorTransform(new Rectangle(1, 0, 5, 5), new ColorTransform(0.5, 1, 0.25, 1, 10, 0, -20, 0))",
         Do("colorTransform", {Rect(1, 0, 5, 5), ct})},
        {"merge", "d.merge(s, new Rectangle(0, 0, 7, 5), new Point(1, 1), 128, 64, 32, 200)",
         Do("merge", {kSource, Rect(0, 0, 7, 5), Point(1, 1), "128", "64", "32", "200"})},
        {"copyChannel", "d.copyChannel(s, new Rectangle(0, 0, 8, 6), new Point(0, 0), 1, 4)",
         Do("copyChannel", {kSource, Rect(0, 0, 8, 6), Point(0, 0), "1", "4"})},
        {"floodFill", "d.floodFill(2, 2, 0x7F0000FF)", Do("floodFill", {"2", "2", Number(0x7F0000FFu)})},
        {"scroll", "d.scroll(2, -1)", Do("scroll", {"2", "-1"})},
        {"fillRect", "d.fillRect(new Rectangle(2, 1, 3, 3), 0x40FF8000)",
         Do("fillRect", {Rect(2, 1, 3, 3), Number(0x40FF8000u)})},
        {"copyPixels", "d.copyPixels(s, new Rectangle(1, 0, 6, 5), new Point(2, 1), s, new Point(1, 1), true)",
         Do("copyPixels", {kSource, Rect(1, 0, 6, 5), Point(2, 1), kSource, Point(1, 1), "true"})},
        {"copyPixels onto itself", "d.copyPixels(d, new Rectangle(0, 0, 6, 4), new Point(1, 1))",
         Do("copyPixels", {"@" + legacy::Var("d"), Rect(0, 0, 6, 4), Point(1, 1)})},
        {"draw", "d.draw(s, new Matrix(0.5, 0, 0, 0.75, 1, 1))",
         Do("draw", {kSource, "@" + legacy::Construct("Matrix", {"double:0.5", "0", "0", "double:0.75", "1", "1"})})},
        {"applyFilter", "d.applyFilter(s, new Rectangle(0, 0, 8, 6), new Point(0, 0), new BlurFilter(3, 2, 1))",
         Do("applyFilter", {kSource, Rect(0, 0, 8, 6), Point(0, 0),
                            "@" + legacy::Construct("BlurFilter", {"3", "2", "1"}, "filters")})},
    };
    std::mt19937 rng(20261231);
    Pixels d(kWidth * kHeight), s(kWidth * kHeight);
    for (uint32_t& p : d) p = static_cast<uint32_t>(rng());
    for (uint32_t& p : s) p = static_cast<uint32_t>(rng());
    // A run of one colour, so that floodFill has an area to fill.
    for (int x = 0; x < 4; ++x) d[2 * kWidth + x] = d[3 * kWidth + x] = 0xFF336699u;
    const std::vector<Pixels> fromLegacy = RunLegacy(operations, d, s);
    const std::vector<Pixels> fromScript = RunScript(operations, d, s);
    ASSERT_EQ(fromScript.size(), operations.size());
    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(operations[i].name);
        EXPECT_NE(fromScript[i], d);
        EXPECT_EQ(fromLegacy[i], fromScript[i]);
    }
}

}  // namespace
