// Graphics' bitmap and shader fills and strokes: the bitmap data's pixels bound to the owner's node,
// or the shader's program, and the fill's matrix (pixels to twips) recorded in the owner's drawing
// command list.
#include <cmath>
#include <memory>

#include "core/GeomMatrix.h"
#include "core/hbc/ShaderProgram.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/SObject.h"
#include "core/ssmir/ShaderInterpreter.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/display/BitmapArguments.h"
#include "zvmglue/display/BitmapObjectGlue.h"
#include "zvmglue/display/GraphicsGlue.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/geometry/ShaderGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglueNatives.h"

namespace {

constexpr double kTwipsPerPixel = 20;

// A fill's pixels (bitmap or shader) to twips: twenty a pixel, then the script's matrix with its
// place in twips.
GeomMatrix FillMatrix(ZvmCore* core, ThunkAtom matrixAtom) {
    GeomMatrix matrix;
    matrix.kind = GeomMatrix::kFloat;
    matrix.Set(kTwipsPerPixel, 0, 0, kTwipsPerPixel, 0, 0);
    if (atomKind(matrixAtom) == kObjectType && !atomIsNull(matrixAtom)) {
        auto* m = static_cast<ZvmObject*>(atomPtr(matrixAtom));
        auto scaled = [&](const char* name) {
            const double v = BitmapNumberProperty(core, m, name) * kTwipsPerPixel;
            return std::isfinite(v) ? v : 0.0;
        };
        const double a = scaled("a"), b = scaled("b"), c = scaled("c"), d = scaled("d");
        matrix.Set(a, b, c, d, TruncateToInt32(BitmapNumberProperty(core, m, "tx") * kTwipsPerPixel),
                   TruncateToInt32(BitmapNumberProperty(core, m, "ty") * kTwipsPerPixel));
    }
    return matrix;
}

void BitmapFill(ZvmCore* core, ScriptObject* self, ScriptObject* bitmap, ThunkAtom matrixAtom, bool repeat, bool smooth,
                bool isLineStyle) {
    auto* graphics = reinterpret_cast<GraphicsObject*>(self);
    PlayerToplevel* toplevel = PlayerToplevelOf(graphics->toplevel());
    toplevel->CheckNullArgument(bitmap != nullptr ? reinterpret_cast<ZvmObject*>(bitmap)->toAtom() : kNullAtom,
                                "bitmap");
    BitmapDataObject* data = BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(bitmap));
    if (data == nullptr || data->bitmap() == nullptr || !data->bitmap()->HasContent())
        toplevel->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, BitmapDataObject::kInvalidBitmapError);
    const GeomMatrix matrix = FillMatrix(core, matrixAtom);
    SObject* node = graphics->Node();
    if (node == nullptr) return;
    DrawingCommandList* list = DrawingCommandList::Ensure(node);
    auto pixels = std::make_unique<ShownBitmap>(node);
    pixels->Show(data->bitmap());
    list->BeginBitmapFill(node, std::move(pixels), matrix, !repeat, smooth, isLineStyle);
}

// A program and the instances the paint threads run, owned by a drawing command.
class ProgramShader final : public DrawingShader {
public:
    explicit ProgramShader(ShaderProgram* program) : m_program(program) {
        m_program->AddRef();
        m_instances =
            ShaderInterpreter::CreateInstances(m_program->Records(), m_program->Inputs(), kOneInstancePerPaintThread);
    }
    ~ProgramShader() override {
        if (m_instances != nullptr) ShaderInterpreter::DestroyInstances(m_instances);
        m_program->Release();
    }
    ProgramShader(const ProgramShader&) = delete;
    ProgramShader& operator=(const ProgramShader&) = delete;
    ShaderInterpreter* Instances() override { return m_instances; }
    std::unique_ptr<DrawingShader> Clone() const override { return std::make_unique<ProgramShader>(m_program); }

private:
    static constexpr uint32_t kOneInstancePerPaintThread = 1;
    ShaderProgram* m_program;
    ShaderInterpreter* m_instances = nullptr;
};

void ShaderFill(ZvmCore* core, ScriptObject* self, ScriptObject* shaderObject, ThunkAtom matrixAtom, bool isLineStyle) {
    constexpr int32_t kNoShaderDataError = 2171;
    constexpr int32_t kBadProgramError = 2004;
    auto* graphics = reinterpret_cast<GraphicsObject*>(self);
    PlayerToplevel* toplevel = PlayerToplevelOf(graphics->toplevel());
    auto* shader = reinterpret_cast<ShaderObject*>(shaderObject);
    toplevel->CheckNullArgument(shader != nullptr ? shader->toAtom() : kNullAtom, "shader");
    auto* data = static_cast<ShaderDataObject*>(shader->data());
    if (data == nullptr) toplevel->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNoShaderDataError);
    const GeomMatrix matrix = FillMatrix(core, matrixAtom);
    int32_t error = 0;
    ShaderProgram* program = data->CreateProgram(false, shader->precision(), &error);
    if (program == nullptr) toplevel->throwArgumentErrorId(kBadProgramError);
    // Held by the command from here: nothing below may raise a script error.
    auto owned = std::make_unique<ProgramShader>(program);
    SObject* node = graphics->Node();
    if (node == nullptr) return;
    DrawingCommandList::Ensure(node)->BeginShaderFill(node, std::move(owned), matrix, isLineStyle);
}

}  // namespace

namespace zvmglue {

void Graphics_beginShaderFill(ZvmCore* core, ScriptObject* self, ScriptObject* shader, ThunkAtom matrix) {
    ShaderFill(core, self, shader, matrix, false);
}

void Graphics_lineShaderStyle(ZvmCore* core, ScriptObject* self, ScriptObject* shader, ThunkAtom matrix) {
    ShaderFill(core, self, shader, matrix, true);
}

void Graphics_beginBitmapFill(ZvmCore* core, ScriptObject* self, ScriptObject* bitmap, ThunkAtom matrix, bool repeat,
                              bool smooth) {
    BitmapFill(core, self, bitmap, matrix, repeat, smooth, false);
}

void Graphics_lineBitmapStyle(ZvmCore* core, ScriptObject* self, ScriptObject* bitmap, ThunkAtom matrix, bool repeat,
                              bool smooth) {
    BitmapFill(core, self, bitmap, matrix, repeat, smooth, true);
}

}  // namespace zvmglue
