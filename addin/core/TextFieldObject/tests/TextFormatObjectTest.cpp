#include <gtest/gtest.h>

#include "core/TextFieldObject/TextFormatObject.h"
#include "core/sdoactions/ActionInterpreter.h"

namespace {

struct Fixture {
    ActionInterpreter in;
    ScriptObject* prototype = in.NewObject();
    ScriptObject* object = in.NewObject();

    Fixture() { object->SetProto(prototype); }
    void Construct(std::vector<ScriptAtom> args) {
        NativeCallInfo call;
        call.construct = true;
        call.argc = static_cast<int32_t>(args.size());
        call.args = args.data();
        call.methodId = kTextFormatConstructor;
        call.thisAtom = ScriptAtom::FromObjectPtr(object);
        TextFormatDispatchProc(&in, &call);
    }
    ScriptAtom Call(int32_t id, std::vector<ScriptAtom> args = {}) {
        NativeCallInfo call;
        call.argc = static_cast<int32_t>(args.size());
        call.args = args.data();
        call.methodId = id;
        call.thisAtom = ScriptAtom::FromObjectPtr(object);
        TextFormatDispatchProc(&in, &call);
        return call.result;
    }
    ScriptAtom Get(int k) { return Call(2 * k - 1); }
    void Set(int k, ScriptAtom v) { Call(2 * k, {v}); }
};

}  // namespace

TEST(TextFormatObject, ConstructorSetsThePositionalProperties) {
    Fixture f;
    f.Construct({f.in.NewString("Arial\"x"), f.in.NewNumber(14), f.in.NewNumber(0xFF0000),
                 ScriptAtom::FromBoolean(true), ScriptAtom::Undefined(), ScriptAtom::Null(),
                 f.in.NewString("http://a/"), f.in.NewString("_blank"), f.in.NewString("CENTER")});
    TextFormatRecord* r = GetTextFormatRecord(ScriptAtom::FromObjectPtr(f.object));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(f.object->m_type, kObjectTextFormat);
    EXPECT_EQ(r->font, "Arial");
    EXPECT_EQ(r->size, 14);
    EXPECT_EQ(r->color, 0xFF0000u);
    EXPECT_TRUE(r->Has(TextFormatRecord::kBold) && r->bold);
    EXPECT_FALSE(r->Has(TextFormatRecord::kItalic));
    EXPECT_EQ(r->url, "http://a/");
    EXPECT_EQ(r->align, 2);
    // The prototype carries the accessors.
    EXPECT_NE(f.prototype->FindOwn(f.in.Intern("letterSpacing"), true), nullptr);
    EXPECT_NE(f.prototype->FindOwn(f.in.Intern("font"), true)->getter, nullptr);
}

TEST(TextFormatObject, PropertiesByVersionAndUndefinedValues) {
    Fixture f;
    f.Construct({});
    EXPECT_TRUE(f.Get(2).IsNull());  // size undefined
    f.Set(2, f.in.NewNumber(12.5));
    EXPECT_EQ(f.in.ToNumber(f.Get(2)), 12);  // rounded, ties to even
    f.Set(10, f.in.NewNumber(-5));           // leftMargin: negative becomes 0
    EXPECT_EQ(f.in.ToNumber(f.Get(10)), 0);
    f.Set(12, f.in.NewNumber(-5));  // indent keeps its sign from version 8
    EXPECT_EQ(f.in.ToNumber(f.Get(12)), -5);
    f.Set(9, f.in.NewString("middle"));  // an unknown alignment changes nothing
    EXPECT_TRUE(f.Get(9).IsNull());
    f.Set(9, f.in.NewString("Right"));
    EXPECT_EQ(f.in.ToString(f.Get(9)), "right");
    f.Set(17, f.in.NewString("inline"));
    EXPECT_EQ(f.in.ToString(f.Get(17)), "inline");
    f.Set(17, f.in.NewString("Inline"));
    EXPECT_EQ(f.in.ToString(f.Get(17)), "block");
    const ScriptAtom stopValues[] = {f.in.NewNumber(10), f.in.NewNumber(20.4)};
    ScriptObject* stops = f.in.NewArrayOf(stopValues, 2);
    f.Set(15, ScriptAtom::FromObjectPtr(stops));
    ScriptAtom back = f.Get(15);
    ASSERT_TRUE(back.IsObject());
    ASSERT_EQ(back.GetObject()->CopyElements(&f.in).size(), 2u);
    EXPECT_EQ(f.in.ToNumber(back.GetObject()->CopyElements(&f.in)[1]), 20);
    f.Set(2, ScriptAtom::Null());
    EXPECT_TRUE(f.Get(2).IsNull());
    f.Call(4);  // a setter without an argument does nothing
    EXPECT_EQ(f.in.ToNumber(f.Get(15).GetObject()->CopyElements(&f.in)[0]), 10);
    // A receiver that is no text format is left alone.
    ScriptObject* plain = f.in.NewObject();
    NativeCallInfo call;
    call.methodId = 1;
    call.thisAtom = ScriptAtom::FromObjectPtr(plain);
    TextFormatDispatchProc(&f.in, &call);
    EXPECT_TRUE(call.result.IsUndefined());
}
