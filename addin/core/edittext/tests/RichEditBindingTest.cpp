#include <gtest/gtest.h>

#include "FieldFixture.h"

namespace {

struct Variables : RichEdit::VariableHost {
    std::string timeline = "/game";
    std::map<std::string, std::string> values;
    bool scriptVM = false;
    bool TimelinePath(std::string* path) override {
        *path = timeline;
        return true;
    }
    bool GetVariableText(const std::string& path, std::string* text) override {
        auto it = values.find(path);
        if (it == values.end()) return false;
        *text = it->second;
        return true;
    }
    void SetVariableText(const std::string& path, const std::string& text) override { values[path] = text; }
    bool UsesScriptVM() const override { return scriptVM; }
};

}  // namespace

TEST(RichEditBinding, FieldsMirrorTheirVariable) {
    Variables host;
    host.values["_level0/game:score"] = "10";
    auto edit = MakeField(8, 0);
    edit->SetVariableHost(&host);
    edit->SetInitialText("initial");
    edit->SetVariableName("score");
    EXPECT_EQ(edit->boundPath(), "_level0/game:score");
    edit->InitialBinding();
    EXPECT_EQ(Narrow(edit->GetTextUTF16(0, edit->textLength())), "10");
    EXPECT_EQ(host.values["_level0/game:score"], "10");
    // Typing writes back.
    edit->SetSelection(2, 2);
    edit->InsertText(u"0", true);
    EXPECT_EQ(host.values["_level0/game:score"], "100");
    edit->KeyDown(RichEdit::kKeyBackspace, 0);
    EXPECT_EQ(host.values["_level0/game:score"], "10");
    // A missing variable: the initial text shows and creates it.
    auto fresh = MakeField(8, 0);
    fresh->SetVariableHost(&host);
    fresh->SetInitialText("hello");
    fresh->SetVariableName("name");
    fresh->InitialBinding();
    EXPECT_EQ(Narrow(fresh->GetTextUTF16(0, fresh->textLength())), "hello");
    EXPECT_EQ(host.values["_level0/game:name"], "hello");
}

TEST(RichEditBinding, BindingTableKeepsTheOlderFieldOfAPath) {
    Variables host;
    auto older = MakeField(8, 0);
    older->SetVariableHost(&host);
    older->SetVariableName("v");
    {
        auto newer = MakeField(8, 0);
        newer->SetVariableHost(&host);
        newer->SetVariableName("v");
        EXPECT_EQ(host.bindings["_level0/game:v"], newer.get());
        EXPECT_EQ(newer->nextBound(), older.get());
    }
    EXPECT_EQ(host.bindings["_level0/game:v"], older.get());
    older->SetVariableName("");
    EXPECT_TRUE(host.bindings.find("_level0/game:v") == host.bindings.end());
    // Fields of script-VM movies are never bound; a relative timeline path has no level prefix.
    host.scriptVM = true;
    auto vm = MakeField(10, 0);
    vm->SetVariableHost(&host);
    vm->SetVariableName("v");
    EXPECT_TRUE(vm->boundPath().empty());
    host.scriptVM = false;
    host.timeline = "_level1/a";
    vm->SetVariableName("w");
    EXPECT_EQ(vm->boundPath(), "_level1/a:w");
}

// An unbound field uses its initial text once when its object is named: a later binding to a
// variable that cannot be found keeps the text script gave it. An unnamed field shows its initial
// text again.
TEST(RichEditBinding, ANamedUnboundFieldKeepsTheTextScriptGaveIt) {
    for (const bool named : {true, false}) {
        Variables host;
        host.timeline.clear();
        auto edit = MakeField(8, 0);
        edit->SetVariableHost(&host);
        edit->SetInstanceNamed(named);
        edit->SetInitialText("initial");
        edit->BindVariable();
        edit->InitialBinding();
        EXPECT_EQ(Narrow(edit->GetTextUTF16(0, edit->textLength())), "initial");
        edit->SetText("from script", false);
        edit->SetVariableName("");
        EXPECT_EQ(Narrow(edit->GetTextUTF16(0, edit->textLength())), named ? "from script" : "initial") << named;
    }
}

// A commit its listener prevented leaves the bound variable holding the field's text, whatever the
// listener wrote there.
TEST(RichEditBinding, APreventedCommitWritesTheFieldsTextBack) {
    Variables host;
    host.values["_level0/game:score"] = "10";
    auto edit = MakeField(8, 0);
    edit->SetVariableHost(&host);
    edit->SetVariableName("score");
    edit->InitialBinding();
    edit->SetSelection(2, 2);
    edit->SetComposition(u"5", 1, 1);
    edit->CommitInput(u"5", [&](const std::u16string&) {
        host.values["_level0/game:score"] = "listener";
        return true;
    });
    EXPECT_EQ(Narrow(edit->GetTextUTF16(0, edit->textLength())), "10");
    EXPECT_EQ(host.values["_level0/game:score"], "10");
    EXPECT_FALSE(edit->HasComposition());
}
