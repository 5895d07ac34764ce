// The drawing API's natives over the display node's drawing command list.
#include "zvmglue/GraphicsGlue.h"

#include <cmath>

#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/SObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/VectorObject.h"
#include "zvmglue/DisplayObjectGlue.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kBadNumberError = 2004;
constexpr int32_t kBadNameError = 2008;
constexpr int32_t kDefaultMiterLimit = 768;  // 3.0 in 8.8 fixed point

// Line-style flags.
constexpr uint16_t kPixelHinting = 0x0001;
constexpr uint16_t kNoVerticalScale = 0x0002;
constexpr uint16_t kNoHorizontalScale = 0x0004;
constexpr uint16_t kBevelJoints = 0x0010;
constexpr uint16_t kMiterJoints = 0x0020;
constexpr uint16_t kNoCaps = 0x0140;
constexpr uint16_t kSquareCaps = 0x0280;

int32_t Nearest(double value) {
    if (std::isnan(value)) return 0;
    double clamped = std::fmin(std::fmax(value, -2147483648.0), 2147483647.0);
    return static_cast<int32_t>(std::nearbyint(clamped));
}

bool Is(String* text, const char* name) { return text != nullptr && text->equalsLatin1(name); }

double AlphaPercent(double alpha) { return std::isnan(alpha) ? 0 : alpha * 100; }

GraphicsObject* AsGraphics(ScriptObject* self) { return reinterpret_cast<GraphicsObject*>(self); }

// The node's list, made on the first command; null without a node.
DrawingCommandList* ListOf(GraphicsObject* graphics, SObject** node) {
    *node = graphics->Node();
    return *node != nullptr ? DrawingCommandList::Ensure(*node) : nullptr;
}

// A quarter of an ellipse from angle a0 (degrees, a multiple of 90) as two quadratic curves
// through its 45-degree point.
void Corner(DrawingCommandList* list, SObject* node, double cx, double cy, double rx, double ry, int32_t a0) {
    // Cosines of the multiples of 22.5 degrees.
    static const double kCos[16] = {
        1,  0.923879532511,  0.707106781187,  0.382683432365,  0, -0.382683432365, -0.707106781187, -0.923879532511,
        -1, -0.923879532511, -0.707106781187, -0.382683432365, 0, 0.382683432365,  0.707106781187,  0.923879532511};
    constexpr double kControl = 0.923879532511;
    auto cosAt = [](int32_t step) { return kCos[((step % 16) + 16) % 16]; };
    auto sinAt = [&](int32_t step) { return cosAt(step - 4); };
    int32_t s0 = a0 / 90 * 4;
    for (int32_t half = 0; half < 2; ++half) {
        int32_t control = s0 + 1 + 2 * half;
        int32_t end = s0 + 2 + 2 * half;
        list->CurveTo(node, Nearest(cx + rx / kControl * cosAt(control)), Nearest(cy + ry / kControl * sinAt(control)),
                      Nearest(cx + rx * cosAt(end)), Nearest(cy + ry * sinAt(end)));
    }
}

[[noreturn]] void ThrowBadName(GraphicsObject* graphics, const char* argument) {
    graphics->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadNameError,
                                            graphics->core()->newStringLatin1(argument));
}

uint32_t LengthOf(ScriptObject* vector) {
    return vector != nullptr ? reinterpret_cast<VectorBaseObject*>(vector)->getLengthProperty() : 0;
}

std::vector<double> Numbers(ScriptObject* vector) {
    std::vector<double> out(LengthOf(vector));
    auto* numbers = reinterpret_cast<DoubleVectorObject*>(vector);
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = numbers->get(i);
    return out;
}

std::vector<int32_t> Integers(ScriptObject* vector) {
    std::vector<int32_t> out(LengthOf(vector));
    auto* integers = reinterpret_cast<IntVectorObject*>(vector);
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = integers->get(i);
    return out;
}

// Vectors beyond this many elements cannot be stored by the command list's 32-bit counts.
constexpr uint32_t kMaxElements = 0x3FFFFFFF;

}  // namespace

int32_t PixelsToTwips(double pixels) { return Nearest(pixels * 20); }

void GraphicsObject::SetOwner(DisplayObject* owner) { m_owner = owner; }

DisplayObject* GraphicsObject::owner() const { return static_cast<DisplayObject*>(m_owner.get()); }

SObject* GraphicsObject::Node() const { return owner() != nullptr ? owner()->node() : nullptr; }

GraphicsObject* GraphicsObject::Create(DisplayObject* owner) {
    ClassClosure* cls = PlayerCoreOf(owner->core())->GetPlayerClass(zvmglue::kGraphicsClassId);
    auto* graphics = static_cast<GraphicsObject*>(cls->instanceProc()(cls));
    graphics->SetOwner(owner);
    return graphics;
}

GraphicsClass::GraphicsClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* GraphicsClass::create(VTable* cvtable) { return createNative<GraphicsClass>(cvtable); }

ZvmObject* GraphicsClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<GraphicsObject>(cls); }

namespace zvmglue {

ThunkAtom Shape_makeGraphics(ZvmCore*, ScriptObject* self) {
    return GraphicsObject::Create(reinterpret_cast<DisplayObject*>(self))->toAtom();
}

ThunkAtom Sprite_makeGraphics(ZvmCore* core, ScriptObject* self) { return Shape_makeGraphics(core, self); }

void Graphics_clear(ZvmCore*, ScriptObject* self) {
    SObject* node = nullptr;
    if (DrawingCommandList* list = ListOf(AsGraphics(self), &node)) list->Clear(node);
}

void Graphics_beginFill(ZvmCore*, ScriptObject* self, uint32_t color, double alpha) {
    SObject* node = nullptr;
    DrawingCommandList* list = ListOf(AsGraphics(self), &node);
    if (list == nullptr) return;
    // All bits set is the script's way of saying no fill.
    bool noFill = color == 0xFFFFFFFFu;
    list->BeginFill(node, noFill ? 0xFFFFFFu : color, noFill, AlphaPercent(alpha));
}

void Graphics_endFill(ZvmCore*, ScriptObject* self) {
    SObject* node = nullptr;
    if (DrawingCommandList* list = ListOf(AsGraphics(self), &node)) list->EndFill(node);
}

void Graphics_lineStyle(ZvmCore*, ScriptObject* self, double thickness, uint32_t color, double alpha, bool pixelHinting,
                        String* scaleMode, String* caps, String* joints, double miterLimit) {
    SObject* node = nullptr;
    DrawingCommandList* list = ListOf(AsGraphics(self), &node);
    if (list == nullptr) return;
    bool noLine = std::isnan(thickness);
    int32_t pixels = noLine ? 0 : Nearest(thickness);
    uint16_t flags = pixelHinting ? kPixelHinting : 0;
    if (Is(scaleMode, "vertical")) flags |= kNoVerticalScale;
    if (Is(scaleMode, "horizontal")) flags |= kNoHorizontalScale;
    if (Is(scaleMode, "none")) flags |= kNoVerticalScale | kNoHorizontalScale;
    if (Is(joints, "bevel")) flags |= kBevelJoints;
    if (Is(joints, "miter")) flags |= kMiterJoints;
    if (Is(caps, "none")) flags |= kNoCaps;
    if (Is(caps, "square")) flags |= kSquareCaps;
    int32_t miter = kDefaultMiterLimit;
    if (Is(joints, "miter")) {
        double fixed = miterLimit * 256;
        miter = std::isnan(fixed) ? 0 : static_cast<int32_t>(std::fmin(std::fmax(std::trunc(fixed), -1e9), 1e9));
    }
    list->LineStyle(node, pixels, color, noLine, flags, AlphaPercent(alpha), miter);
}

void Graphics_moveTo(ZvmCore*, ScriptObject* self, double x, double y) {
    SObject* node = nullptr;
    if (DrawingCommandList* list = ListOf(AsGraphics(self), &node))
        list->MoveTo(node, PixelsToTwips(x), PixelsToTwips(y));
}

void Graphics_lineTo(ZvmCore*, ScriptObject* self, double x, double y) {
    SObject* node = nullptr;
    if (DrawingCommandList* list = ListOf(AsGraphics(self), &node))
        list->LineTo(node, PixelsToTwips(x), PixelsToTwips(y));
}

void Graphics_curveTo(ZvmCore*, ScriptObject* self, double cx, double cy, double ax, double ay) {
    SObject* node = nullptr;
    if (DrawingCommandList* list = ListOf(AsGraphics(self), &node)) {
        list->CurveTo(node, PixelsToTwips(cx), PixelsToTwips(cy), PixelsToTwips(ax), PixelsToTwips(ay));
    }
}

void Graphics_cubicCurveTo(ZvmCore*, ScriptObject* self, double c1x, double c1y, double c2x, double c2y, double ax,
                           double ay) {
    SObject* node = nullptr;
    if (DrawingCommandList* list = ListOf(AsGraphics(self), &node)) {
        list->CubicCurveTo(node, PixelsToTwips(c1x), PixelsToTwips(c1y), PixelsToTwips(c2x), PixelsToTwips(c2y),
                           PixelsToTwips(ax), PixelsToTwips(ay));
    }
}

void Graphics_drawRect(ZvmCore*, ScriptObject* self, double x, double y, double width, double height) {
    GraphicsObject* graphics = AsGraphics(self);
    if (std::isnan(width) || std::isnan(height)) {
        graphics->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadNumberError);
    }
    SObject* node = nullptr;
    DrawingCommandList* list = ListOf(graphics, &node);
    if (list == nullptr) return;
    double X = std::isnan(x) ? 0 : x * 20;
    double Y = std::isnan(y) ? 0 : y * 20;
    int32_t left = Nearest(X), top = Nearest(Y), right = Nearest(X + width * 20), bottom = Nearest(Y + height * 20);
    list->MoveTo(node, left, top);
    list->LineTo(node, right, top);
    list->LineTo(node, right, bottom);
    list->LineTo(node, left, bottom);
    list->LineTo(node, left, top);
}

void Graphics_drawRoundRect(ZvmCore*, ScriptObject* self, double x, double y, double width, double height,
                            double ellipseWidth, double ellipseHeight) {
    GraphicsObject* graphics = AsGraphics(self);
    if (std::isnan(width) || std::isnan(height) || std::isnan(ellipseWidth)) {
        graphics->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadNumberError);
    }
    if (std::isnan(ellipseHeight)) ellipseHeight = ellipseWidth;
    SObject* node = nullptr;
    DrawingCommandList* list = ListOf(graphics, &node);
    if (list == nullptr) return;
    double X = std::isnan(x) ? 0 : x * 20;
    double Y = std::isnan(y) ? 0 : y * 20;
    double W = width * 20, H = height * 20;
    double minW = std::fmin(W, ellipseWidth * 20), minH = std::fmin(H, ellipseHeight * 20);
    double rx = minW / 2, ry = minH / 2;
    if (minW == 0 || minH == 0) rx = ry = 0;
    auto line = [&](double px, double py) { list->LineTo(node, Nearest(px), Nearest(py)); };
    list->MoveTo(node, Nearest(X + W), Nearest(Y + H - ry));
    if (rx != 0) Corner(list, node, X + W - rx, Y + H - ry, rx, ry, 0);
    line(X + rx, Y + H);
    if (rx != 0) Corner(list, node, X + rx, Y + H - ry, rx, ry, 90);
    line(X, Y + ry);
    if (rx != 0) Corner(list, node, X + rx, Y + ry, rx, ry, 180);
    line(X + W - rx, Y);
    if (rx != 0) Corner(list, node, X + W - rx, Y + ry, rx, ry, 270);
    line(X + W, Y + H - ry);
}

void Graphics_drawPath(ZvmCore*, ScriptObject* self, ScriptObject* commands, ScriptObject* data, String* winding) {
    GraphicsObject* graphics = AsGraphics(self);
    const uint32_t commandCount = LengthOf(commands), dataCount = LengthOf(data);
    if (commandCount == 0 || dataCount == 0) return;
    if (dataCount % 2 != 0)
        graphics->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadNumberError);
    uint32_t rule = DrawingCommandList::kWindingEvenOdd;
    if (Is(winding, "nonZero")) {
        rule = DrawingCommandList::kWindingNonZero;
    } else if (winding != nullptr && !Is(winding, "evenOdd")) {
        ThrowBadName(graphics, "winding");
    }
    if (commandCount > kMaxElements || dataCount > kMaxElements) {
        graphics->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadNumberError);
    }
    SObject* node = nullptr;
    DrawingCommandList* list = ListOf(graphics, &node);
    if (list == nullptr) return;
    const std::vector<int32_t> codes = Integers(commands);
    const std::vector<double> points = Numbers(data);
    list->DrawPath(node, codes.data(), static_cast<int32_t>(codes.size()), points.data(),
                   static_cast<int32_t>(points.size()), rule);
}

void Graphics_drawTriangles(ZvmCore*, ScriptObject* self, ScriptObject* vertices, ScriptObject* indices,
                            ScriptObject* uvtData, String* culling) {
    GraphicsObject* graphics = AsGraphics(self);
    const uint32_t vertexCount = LengthOf(vertices), indexCount = LengthOf(indices), uvtCount = LengthOf(uvtData);
    if (vertexCount == 0) return;
    auto bad = [&] { graphics->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadNumberError); };
    if (indices != nullptr ? indexCount % 3 != 0 : vertexCount % 6 != 0) bad();
    if (uvtData != nullptr && uvtCount != (vertexCount & ~1u) && uint64_t{uvtCount} != uint64_t{vertexCount} / 2 * 3)
        bad();
    int32_t cull = 0;
    if (Is(culling, "positive")) {
        cull = 1;
    } else if (Is(culling, "negative")) {
        cull = -1;
    } else if (culling != nullptr && !Is(culling, "none")) {
        ThrowBadName(graphics, "culling");
    }
    if (vertexCount > kMaxElements || indexCount > kMaxElements || uvtCount > kMaxElements) bad();
    SObject* node = nullptr;
    DrawingCommandList* list = ListOf(graphics, &node);
    if (list == nullptr) return;
    const std::vector<double> points = Numbers(vertices);
    const std::vector<int32_t> order = Integers(indices);
    const std::vector<double> uvt = Numbers(uvtData);
    list->DrawTriangles(node, points.data(), static_cast<int32_t>(points.size()), order.data(),
                        static_cast<int32_t>(order.size()), uvt.data(), static_cast<int32_t>(uvt.size()), cull);
}

}  // namespace zvmglue
