// The drawing API's natives over the display node's drawing command list.
#include "zvmglue/display/GraphicsGlue.h"

#include <algorithm>
#include <cmath>

#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/SObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/VectorObject.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kBadNumberError = 2004;
constexpr int32_t kBadNameError = 2008;
constexpr int32_t kNullArgumentError = 2007;
constexpr uint32_t kMaxGradientStops = 16;
// A gradient matrix without a script matrix: the unit gradient square (32768 twips) at 1/8192 per
// twip, that is 125/1024.
constexpr double kDefaultGradientScale = 0.1220703125;
// Content from this version on makes new matrices float.
constexpr int32_t kFloatMatrixVersion = 8;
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

// The node's list, made on the first command, its path data counted by this engine's
// collector; null without a node.
DrawingCommandList* ListOf(GraphicsObject* graphics, SObject** node) {
    *node = graphics->Node();
    if (*node == nullptr) return nullptr;
    DrawingCommandList* list = DrawingCommandList::Ensure(*node);
    list->SetMemoryReport(graphics->core()->gc());
    return list;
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

[[noreturn]] void ThrowNull(GraphicsObject* graphics, const char* argument) {
    graphics->toplevel()->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNullArgumentError,
                                            graphics->core()->newStringLatin1(argument));
}

// The integer part of a twips value, NaN as 0, clamped to 32 bits.
int32_t ClampedTwips(double pixels) {
    const double twips = pixels * 20;
    if (std::isnan(twips)) return 0;
    return static_cast<int32_t>(std::trunc(std::fmin(std::fmax(twips, -2147483648.0), 2147483647.0)));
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
    // The class refuses script's construction (ArgumentError 2012); owners make theirs here.
    auto* graphics = static_cast<GraphicsObject*>(GraphicsClass::createInstanceProc(cls));
    graphics->SetOwner(owner);
    return graphics;
}

GraphicsClass::GraphicsClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* GraphicsClass::create(VTable* cvtable) { return createNative<GraphicsClass>(cvtable); }

ZvmObject* GraphicsClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<GraphicsObject>(cls); }

namespace zvmglue {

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

void Graphics__gradient(ZvmCore*, ScriptObject* self, bool isLineStyle, String* type, ScriptObject* colors,
                        ScriptObject* alphas, ScriptObject* ratios, ScriptObject* matrix, String* spreadMethod,
                        String* interpolationMethod, double focalPointRatio) {
    GraphicsObject* graphics = AsGraphics(self);
    if (type == nullptr) ThrowNull(graphics, "type");
    if (colors == nullptr) ThrowNull(graphics, "colors");
    uint32_t flags = 0;
    uint16_t linear = 0;
    if (Is(type, "radial")) {
        const double focal = std::isnan(focalPointRatio) ? 0 : std::nearbyint(focalPointRatio * 255);
        const int32_t f = static_cast<int32_t>(std::fmin(std::fmax(focal, -255.0), 255.0));
        flags |= static_cast<uint32_t>(f) & 0x1FF;
    } else if (Is(type, "linear")) {
        linear = 1;
    } else {
        ThrowBadName(graphics, "type");
    }
    if (Is(spreadMethod, "reflect")) flags |= kReflectSpread;
    if (Is(spreadMethod, "repeat")) flags |= kRepeatSpread;
    if (Is(interpolationMethod, "linearRGB")) flags |= kLinearRgbInterpolation;
    const uint32_t count = LengthOf(colors);
    if (alphas != nullptr && LengthOf(alphas) != count) return;
    if (ratios != nullptr && LengthOf(ratios) != count) return;
    const uint32_t stops = std::min(count, kMaxGradientStops);
    SObject* node = nullptr;
    DrawingCommandList* list = ListOf(graphics, &node);
    if (list == nullptr) return;
    GeomMatrix m;
    m.kind = node->GetDwzVersion() >= kFloatMatrixVersion ? GeomMatrix::kFloat : GeomMatrix::kFixed;
    if (matrix != nullptr) {
        auto* values = reinterpret_cast<DoubleVectorObject*>(matrix);
        if (values->getLengthProperty() < 6) return;
        m.Set(values->get(0), values->get(1), values->get(2), values->get(3), ClampedTwips(values->get(4)),
              ClampedTwips(values->get(5)));
    } else {
        m.Set(kDefaultGradientScale, 0, 0, kDefaultGradientScale, 0, 0);
    }
    uint32_t colours[kMaxGradientStops] = {};
    double alphaPercents[kMaxGradientStops] = {};
    uint32_t stopRatios[kMaxGradientStops] = {};
    auto* colourValues = reinterpret_cast<UIntVectorObject*>(colors);
    auto* alphaValues = reinterpret_cast<DoubleVectorObject*>(alphas);
    auto* ratioValues = reinterpret_cast<IntVectorObject*>(ratios);
    const uint32_t spacing = stops >= 2 ? stops - 1 : 1;
    for (uint32_t i = 0; i < stops; ++i) {
        colours[i] = colourValues->get(i);
        alphaPercents[i] = alphas != nullptr ? AlphaPercent(alphaValues->get(i)) : 100;
        stopRatios[i] = ratios != nullptr ? static_cast<uint32_t>(ratioValues->get(i)) : 255 * i / spacing;
    }
    list->BeginGradientFill(node, linear, stops, colours, alphaPercents, stopRatios, m, false, flags, isLineStyle);
}

void Graphics_drawRoundRectComplex(ZvmCore*, ScriptObject* self, double x, double y, double width, double height,
                                   double topLeftRadius, double topRightRadius, double bottomLeftRadius,
                                   double bottomRightRadius) {
    GraphicsObject* graphics = AsGraphics(self);
    for (double v : {width, height, topLeftRadius, topRightRadius, bottomLeftRadius, bottomRightRadius}) {
        if (std::isnan(v)) graphics->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadNumberError);
    }
    SObject* node = nullptr;
    DrawingCommandList* list = ListOf(graphics, &node);
    if (list == nullptr) return;
    const double X = std::isnan(x) ? 0 : x * 20, Y = std::isnan(y) ? 0 : y * 20;
    const double W = width * 20, H = height * 20;
    double tl = topLeftRadius * 20, tr = topRightRadius * 20, bl = bottomLeftRadius * 20, br = bottomRightRadius * 20;
    // Radii that would overlap along a side share it equally.
    if (W < tl + tr) tl = tr = W / 2;
    if (W < bl + br) bl = br = W / 2;
    if (H < tr + br) tr = br = H / 2;
    if (H < tl + bl) tl = bl = H / 2;
    const double right = X + W, bottom = Y + H;
    constexpr double kControl = 0.585786437626905;  // 2 - sqrt(2)
    constexpr double kMiddle = 0.292893218813453;   // 1 - sqrt(2) / 2
    int32_t penX = Nearest(right), penY = Nearest(bottom - br);
    list->MoveTo(node, penX, penY);
    // A quarter circle of radius r at corner (cx, cy), from the side along (ux, uy) to the side
    // along (vx, vy).
    auto corner = [&](double cx, double cy, double r, double ux, double uy, double vx, double vy) {
        if (r == 0) return;
        list->CurveTo(node, Nearest(cx + kControl * r * ux), Nearest(cy + kControl * r * uy),
                      Nearest(cx + kMiddle * r * (ux + vx)), Nearest(cy + kMiddle * r * (uy + vy)));
        penX = Nearest(cx + r * vx), penY = Nearest(cy + r * vy);
        list->CurveTo(node, Nearest(cx + kControl * r * vx), Nearest(cy + kControl * r * vy), penX, penY);
    };
    // A side, left out when it has no length.
    auto side = [&](double toX, double toY, bool horizontal) {
        const int32_t ex = Nearest(toX), ey = Nearest(toY);
        if (horizontal ? ex == penX : ey == penY) return;
        list->LineTo(node, ex, ey);
        penX = ex, penY = ey;
    };
    corner(right, bottom, br, 0, -1, -1, 0);
    side(X + bl, bottom, true);
    corner(X, bottom, bl, 1, 0, 0, -1);
    side(X, Y + tl, false);
    corner(X, Y, tl, 0, 1, 1, 0);
    side(right - tr, Y, true);
    corner(right, Y, tr, -1, 0, 0, 1);
    side(right, bottom - br, false);
}

void Graphics_copyFrom(ZvmCore*, ScriptObject* self, ScriptObject* sourceGraphics) {
    SObject* node = AsGraphics(self)->Node();
    if (node == nullptr) return;
    delete node->m_drawing;
    node->m_drawing = nullptr;
    SObject* sourceNode = sourceGraphics != nullptr ? AsGraphics(sourceGraphics)->Node() : nullptr;
    if (const DrawingCommandList* source = sourceNode != nullptr ? DrawingCommandList::Of(sourceNode) : nullptr) {
        node->m_drawing = source->Clone(node).release();
    }
    node->Modify(SObject::kChangedDrawing);
}

}  // namespace zvmglue
