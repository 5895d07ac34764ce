#include <gtest/gtest.h>

#include "core/TextFieldObject/StyleSheetObject.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"

namespace {

ScriptAtom Call(ActionInterpreter& in, int32_t id, std::vector<ScriptAtom> args, ScriptObject* self = nullptr) {
    NativeCallInfo call;
    call.player = &in;
    call.argc = static_cast<int32_t>(args.size());
    call.args = args.data();
    call.methodId = id;
    call.thisAtom = ScriptAtom::FromObjectPtr(self != nullptr ? self : in.NewObject());
    StyleSheetDispatchProc(&in, &call);
    return call.result;
}

}  // namespace

TEST(StyleSheetObject, ParseCSSInternalMakesObjectsOfStrings) {
    ActionInterpreter in;
    ScriptAtom r = Call(in, kStyleSheetParseCSSInternal, {in.NewString("h1, .b { font-size: 12px; text-align:left }")});
    ASSERT_TRUE(r.IsObject());
    ScriptAtom h1 = in.GetMember(r, "h1");
    ASSERT_TRUE(h1.IsObject());
    EXPECT_EQ(in.ToString(in.GetMember(h1, "fontSize")), "12px");
    EXPECT_EQ(in.ToString(in.GetMember(h1, "textAlign")), "left ");
    EXPECT_TRUE(in.GetMember(r, ".b").IsObject());
    EXPECT_TRUE(Call(in, kStyleSheetParseCSSInternal, {in.NewString("a b { x: y }")}).IsNull());
    EXPECT_TRUE(Call(in, kStyleSheetParseCSSInternal, {}).IsNull());
}

TEST(StyleSheetObject, FontFamiliesColoursAndTheConstructor) {
    ActionInterpreter in;
    EXPECT_EQ(in.ToString(Call(in, kStyleSheetParseCSSFontFamily, {in.NewString("serif, Arial")})), "_serif,Arial");
    EXPECT_TRUE(Call(in, kStyleSheetParseCSSFontFamily, {}).IsNull());
    EXPECT_EQ(in.ToNumber(Call(in, kStyleSheetParseColor, {in.NewString("#FF8000")})), 0xFF8000);
    EXPECT_TRUE(Call(in, kStyleSheetParseColor, {in.NewString("FF8000")}).IsNull());
    ScriptObject* sheet = in.NewObject();
    NativeCallInfo call;
    call.construct = true;
    call.methodId = kStyleSheetConstructor;
    call.thisAtom = ScriptAtom::FromObjectPtr(sheet);
    StyleSheetDispatchProc(&in, &call);
    EXPECT_EQ(sheet->m_type, kObjectStyleSheet);
    ScriptObject* array = in.NewArray();
    call.thisAtom = ScriptAtom::FromObjectPtr(array);
    StyleSheetDispatchProc(&in, &call);
    EXPECT_NE(array->m_type, kObjectStyleSheet);
}
