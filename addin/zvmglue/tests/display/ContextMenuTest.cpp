// The context menu's records from compiled scripts (their version rule, clones and the worker
// refusal), the switches the player reads while it builds its menu, and Accessibility's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "ScriptRunner.h"
#include "zvmglue/display/ContextMenuGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kHeader = "import zorvel.ui.ContextMenu;\n"
                            "import zorvel.ui.ContextMenuItem;\n"
                            "import zorvel.ui.ContextMenuClipboardItems;\n"
                            "import zorvel.net.URLRequest;\n"
                            "import zorvel.accessibility.Accessibility;\n"
                            "import zorvel.display.NativeMenu;\n"
                            "function err(f: Function): String {\n"
                            "    try { f(); } catch (e: Error) { return String(e.errorID); }\n"
                            "    return 'none';\n"
                            "}\n";

ScriptRun RunMenuScript(const std::string& body, int32_t version, bool mainPlayer) {
    ScriptRunOptions options;
    options.dwzVersion = version;
    options.mainPlayer = mainPlayer;
    return RunPrograms({std::string(kHeader) + body}, options);
}

TEST(ContextMenu, ClipboardSettingsComeWithVersion10Content) {
    const std::string body =
        "var m: ContextMenu = new ContextMenu();\n"
        "var c: ContextMenuClipboardItems = m.clipboardItems;\n"
        "if (c == null) trace('none'); else trace(c.cut, c.copy, c.paste, c.clear, c.selectAll);\n"
        "trace(m.clipboardMenu, m.link, m.customItems.length, m.builtInItems.zoom, ContextMenu.isSupported);\n";
    ScriptRun run = RunMenuScript(body, 9, true);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"none", "false null 0 true true"}));
    run = RunMenuScript(body, 10, true);
    EXPECT_EQ(run.lines, (Lines{"false false false false true", "false null 0 true true"}));
}

TEST(ContextMenu, ClonesShareTheLinkButNotTheClipboardSettings) {
    ScriptRun run = RunMenuScript(
        "var m: ContextMenu = new ContextMenu();\n"
        "m.link = new URLRequest('http://example.test/');\n"
        "m.clipboardMenu = true;\n"
        "m.clipboardItems.cut = true;\n"
        "m.customItems.push(new ContextMenuItem('One', true, false));\n"
        "m.hideBuiltInItems();\n"
        "var t: ContextMenu = new ContextMenu();\n"
        "m.cloneLinkAndClipboardProperties(t);\n"
        "trace(t.link == m.link, t.clipboardMenu, t.clipboardItems != m.clipboardItems, t.clipboardItems.cut);\n"
        "var c: ContextMenu = m.clone();\n"
        "var item: ContextMenuItem = c.customItems[0];\n"
        "trace(c.builtInItems != m.builtInItems, c.builtInItems.print, c.link == m.link);\n"
        "trace(item != m.customItems[0], item.caption, item.separatorBefore, item.enabled, item.visible);\n"
        "var plain: ContextMenuItem = new ContextMenuItem(null);\n"
        "trace(plain.caption, plain.separatorBefore, plain.enabled, plain.visible);\n",
        10, true);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"true true true true", "true false true", "true One true false true", "null false true true"}));
}

TEST(ContextMenu, WorkersRefuseMenusAndAccessibilityIsNeverActive) {
    const std::string body =
        "trace(ContextMenu.isSupported, err(function(): void { new ContextMenu(); }),\n"
        "      err(function(): void { new ContextMenuItem('a'); }),\n"
        "      err(function(): void { new NativeMenu(); }));\n"
        "trace(Accessibility.active, err(function(): void { Accessibility.updateProperties(); }),\n"
        "      err(function(): void { Accessibility.sendEvent(null, 0, 0); }));\n";
    ScriptRun run = RunMenuScript(body, 10, false);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"false 3731 3731 3731", "false none 2014"}));
    run = RunMenuScript(body, 10, true);
    EXPECT_EQ(run.lines, (Lines{"true none none none", "false 2014 2014"}));
}

TEST(ContextMenu, PlayerReadsTheBuiltInAndClipboardSwitches) {
    const char* const kBuiltIn[] = {"save", "zoom", "quality", "play", "loop", "rewind", "forwardAndBack", "print"};
    std::vector<std::string> seen;
    ScriptRunOptions options;
    options.dwzVersion = 10;
    options.mainPlayer = true;
    options.after = [&](PlayerZvmCore* core) {
        ClassClosure* cls = core->GetPlayerClass(zvmglue::kContextMenuClassId);
        ASSERT_NE(cls, nullptr);
        const bool ok = PlayerZvmCore::Guarded(
            core,
            [&] {
                auto* menu = static_cast<ContextMenuObject*>(cls->constructNoArgs());
                std::string line;
                for (const char* name : kBuiltIn) line += menu->IsBuiltInItemEnabled(name) ? "1" : "0";
                line += menu->IsClipboardItemEnabled("selectAll") ? " 1" : " 0";
                line += menu->IsClipboardItemEnabled("paste") ? "1" : "0";
                seen.push_back(line);
                // Only save and quality switched on.
                static_cast<MenuSwitchesObject*>(menu->m_builtInItems.get())->bits = 0x5;
                line.clear();
                for (const char* name : kBuiltIn) line += menu->IsBuiltInItemEnabled(name) ? "1" : "0";
                menu->m_builtInItems = nullptr;
                menu->m_clipboardItems = nullptr;
                line += menu->IsBuiltInItemEnabled("zoom") ? " 1" : " 0";
                line += menu->IsClipboardItemEnabled("selectAll") ? "1" : "0";
                seen.push_back(line);
            },
            [&](Exception* exception) { core->ReportUncaughtError(exception, core->toplevel()); });
        EXPECT_TRUE(ok);
    };
    ScriptRun run = RunPrograms({"trace('ready');\n"}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"ready"}));
    EXPECT_EQ(seen, (Lines{"11111111 10", "10100000 10"}));
}

TEST(ContextMenu, PlayerReadsTheMenuOfAnInteractiveObject) {
    MadeDisplayObjects made;
    std::string seen;
    ScriptRunOptions options;
    options.dwzVersion = 10;
    options.mainPlayer = true;
    options.after = [&](PlayerZvmCore*) {
        ASSERT_EQ(made.objects.size(), 1u);
        auto* menu = static_cast<ContextMenuObject*>(made.objects[0]->contextMenu());
        ASSERT_NE(menu, nullptr);
        for (const char* name : {"save", "zoom", "print", "nothing"})
            seen += menu->IsBuiltInItemEnabled(name) ? "1" : "0";
        seen += menu->IsClipboardItemEnabled("copy") ? " 1" : " 0";
    };
    ScriptRun run = RunPrograms({std::string(kHeader) + "import zorvel.display.Sprite;\n"
                                                        "var s: Sprite = new Sprite();\n"
                                                        "trace(s.contextMenu);\n"
                                                        "var m: ContextMenu = new ContextMenu();\n"
                                                        "m.hideBuiltInItems();\n"
                                                        "m.builtInItems.print = true;\n"
                                                        "m.clipboardItems.copy = true;\n"
                                                        "s.contextMenu = m;\n"
                                                        "trace(s.contextMenu == m);\n"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"null", "true"}));
    EXPECT_EQ(seen, "0010 1");
}

}  // namespace
