#include "core/sdoactions/NativeGeometryValues.h"

#include <cmath>
#include <initializer_list>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeColorTransform.h"

namespace {

constexpr double kTwipsPerPixel = 20.0;
constexpr double kUnitMultiplier = 256.0;

// Constructs the class at the path with the numbers, first argument first.
ScriptAtom Construct(ActionInterpreter* in, const char* path, std::initializer_list<double> args) {
    ScriptAtom klass;
    if (!in->GetVariableAt(in->CallingTimeline(), path, &klass) || !klass.IsObject()) return ScriptAtom::Undefined();
    for (auto it = args.end(); it != args.begin();) in->PushStack(in->NewNumber(*--it));
    in->CallOnStack(ScriptAtom::Undefined(), in->CallingTimeline(), "", static_cast<int32_t>(args.size()), true, klass);
    return in->PopStack();
}

bool NumberMember(ActionInterpreter* in, ScriptAtom object, const char* name, double* out) {
    const ScriptAtom value = in->GetMember(object, name);
    if (!value.IsNumber()) return false;
    *out = in->ToNumber(value);
    return true;
}

}  // namespace

ScriptAtom NewScriptRectangle(ActionInterpreter* in, int32_t x, int32_t y, int32_t width, int32_t height) {
    return Construct(in, "zorvel.geom.Rectangle", {double(x), double(y), double(width), double(height)});
}

ScriptAtom NewScriptMatrix(ActionInterpreter* in, const GeomMatrix& m) {
    return Construct(in, "zorvel.geom.Matrix",
                     {m.GetA(), m.GetB(), m.GetC(), m.GetD(), m.tx / kTwipsPerPixel, m.ty / kTwipsPerPixel});
}

ScriptAtom NewScriptColorTransform(ActionInterpreter* in, const ColorTransformRecord& r) {
    return Construct(in, "zorvel.geom.ColorTransform",
                     {r.rMul / kUnitMultiplier, r.gMul / kUnitMultiplier, r.bMul / kUnitMultiplier,
                      r.aMul / kUnitMultiplier, double(r.rAdd), double(r.gAdd), double(r.bAdd), double(r.aAdd)});
}

bool ReadMatrixNumbers(ActionInterpreter* in, ScriptAtom value, MatrixNumbers* out) {
    if (!value.IsObject()) return false;
    double a = 0, b = 0, c = 0, d = 0, tx = 0, ty = 0;
    if (!NumberMember(in, value, "a", &a) || !NumberMember(in, value, "b", &b) || !NumberMember(in, value, "c", &c) ||
        !NumberMember(in, value, "d", &d) || !NumberMember(in, value, "tx", &tx) || !NumberMember(in, value, "ty", &ty))
        return false;
    *out = MatrixNumbers{a, b, c, d, TruncToInt32(tx * kTwipsPerPixel), TruncToInt32(ty * kTwipsPerPixel)};
    return true;
}

bool ReadMatrix(ActionInterpreter* in, ScriptAtom value, bool floatRules, GeomMatrix* out) {
    MatrixNumbers n;
    if (!ReadMatrixNumbers(in, value, &n)) return false;
    GeomMatrix m;
    m.kind = floatRules ? GeomMatrix::kFloat : GeomMatrix::kFixed;
    m.Set(n.a, n.b, n.c, n.d, n.tx, n.ty);
    *out = m;
    return true;
}
