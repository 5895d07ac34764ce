// Shader, ShaderData, ShaderInput and ShaderParameter natives.
#include "zvmglue/geometry/ShaderGlue.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/hbc/ByteArrayShaderReader.h"
#include "core/hbc/ShaderProgram.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/VectorObject.h"
#include "zvmglue/geometry/GeometryHooks.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

// What a ShaderData keeps outside the collected heap: its own copy of the bytecode, the reader and
// its declarations, the inputs as the reader declared them, and the numbers of vector inputs
// copied for the program being made.
struct ShaderDataState {
    std::vector<uint8_t> bytes;
    ShaderDeclarations declarations;
    std::unique_ptr<ByteArrayShaderReader> reader;
    bool loaded = false;
    std::vector<ShaderInputDecl> declaredInputs;
    std::vector<std::vector<double>> numbers;
    std::string failedInput;
};

namespace {

bool IsOfClass(ZvmObject* object, ClassClosure* cls) {
    return object != nullptr && cls != nullptr && object->traits() != nullptr &&
           object->traits()->subtypeof(cls->itraits());
}

ZvmObject* ObjectOf(Atom value) {
    return atomKind(value) == kObjectType && !atomIsNull(value) ? static_cast<ZvmObject*>(atomPtr(value)) : nullptr;
}

template <class T>
T* As(ScriptObject* self) {
    return static_cast<T*>(reinterpret_cast<ZvmObject*>(self));
}

PlayerToplevel* TopOf(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }

ShaderInputObject* InputOf(ZvmCore* core, Atom value) {
    ZvmObject* object = ObjectOf(value);
    return IsOfClass(object, PlayerCoreOf(core)->GetPlayerClass(zvmglue::kShaderInputClassId))
               ? static_cast<ShaderInputObject*>(object)
               : nullptr;
}

ShaderParameterObject* ParameterOf(ZvmCore* core, Atom value) {
    ZvmObject* object = ObjectOf(value);
    return IsOfClass(object, PlayerCoreOf(core)->GetPlayerClass(zvmglue::kShaderParameterClassId))
               ? static_cast<ShaderParameterObject*>(object)
               : nullptr;
}

// A parameter element as the program takes it: a missing one is 0, and anything but a number
// (converting which could run script) is refused.
double ParameterElement(ZvmCore* core, Atom value) {
    if (value == kUndefinedAtom) return 0.0;
    if (atomKind(value) != kIntegerType && atomKind(value) != kDoubleType)
        TopOf(core)->throwArgumentErrorId(ShaderDataObject::kBadParameterValueError);
    return core->number(value);
}

// The values a byte array, vector or bitmap input gives the program, pointing at the script's
// storage; the program copies them before any script runs again.
void FillInputValue(ZvmCore* core, ShaderInputObject* input, ShaderDataState* state, ShaderInputValue* out) {
    *out = ShaderInputValue();
    ZvmObject* object = input->input();
    out->width = input->width;
    out->height = input->height;
    switch (ShaderValueKindOf(core, object != nullptr ? object->toAtom() : kNullAtom)) {
    case ShaderValueKind::kBitmap: {
        out->kind = ShaderInputValue::Kind::Bitmap;
        BitmapDataStore* store = nullptr;
        GeometryHooks::s_hooks.bitmapData(object, &store);
        PixelCanvas* canvas = store != nullptr && store->HasContent() ? store->Canvas() : nullptr;
        if (canvas != nullptr && canvas->PreparePixels()) {
            out->width = canvas->CanvasWidth();
            out->height = canvas->CanvasHeight();
            out->pixels = canvas->BaseBits();
            out->stride = canvas->RowBytes();
            out->bottomUp = canvas->IsBottomUp();
        }
        break;
    }
    case ShaderValueKind::kBytes: {
        ByteArrayData& data = static_cast<ByteArrayObject*>(object)->data();
        out->kind = ShaderInputValue::Kind::ByteArray;
        out->bytes = data.bytes();
        out->length = data.length();
        out->littleEndian = data.littleEndian();
        // The floats are read from the array's start; its position is left after them.
        const uint64_t read = uint64_t(std::max(0, out->width)) * uint64_t(std::max(0, out->height)) *
                              uint64_t(std::max(0, int32_t(input->channels))) * 4;
        data.setPosition(static_cast<uint32_t>(std::min<uint64_t>(read, data.length())));
        break;
    }
    case ShaderValueKind::kNumbers: {
        auto* vector = static_cast<DoubleVectorObject*>(object);
        std::vector<double>& copy = state->numbers.emplace_back(vector->getLength());
        for (uint32_t i = 0; i < copy.size(); ++i) copy[i] = vector->get(i);
        out->kind = ShaderInputValue::Kind::Vector;
        out->numbers = copy.data();
        out->length = copy.size();
        break;
    }
    case ShaderValueKind::kOther:
    case ShaderValueKind::kNone: out->kind = ShaderInputValue::Kind::None; break;
    }
}

}  // namespace

ShaderValueKind ShaderValueKindOf(ZvmCore* core, Atom value) {
    if (atomIsNull(value) || value == kUndefinedAtom) return ShaderValueKind::kNone;
    ZvmObject* object = ObjectOf(value);
    if (object == nullptr) return ShaderValueKind::kOther;
    BitmapDataStore* store = nullptr;
    if (GeometryHooks::s_hooks.bitmapData(object, &store) != nullptr) return ShaderValueKind::kBitmap;
    Toplevel* top = TopOf(core);
    if (IsOfClass(object, top->getBuiltinClass(Toplevel::kByteArrayClassIndex))) return ShaderValueKind::kBytes;
    if (IsOfClass(object, top->getBuiltinClass(Toplevel::kVectorDoubleClassIndex))) return ShaderValueKind::kNumbers;
    return ShaderValueKind::kOther;
}

// ---- ShaderData.

ShaderDataObject::~ShaderDataObject() {
    delete m_state;
    m_state = nullptr;
}

bool ShaderDataObject::HasByteCode() const { return m_state != nullptr && m_state->loaded; }

ByteArrayShaderReader* ShaderDataObject::reader() const { return HasByteCode() ? m_state->reader.get() : nullptr; }

void ShaderDataObject::SetByteCode(ZvmObject* byteArray) {
    PlayerToplevel* top = TopOf(core());
    top->CheckNullArgument(byteArray != nullptr ? byteArray->toAtom() : kNullAtom, "byteCode");
    ByteArrayData& data = static_cast<ByteArrayObject*>(byteArray)->data();
    if (data.shareable()) top->throwArgumentErrorId(kShareableError);
    // Properties of an earlier bytecode go with its reader.
    if (m_state != nullptr) {
        for (const ShaderParameterDecl& p : m_state->declarations.parameters)
            deleteAtomProperty(core()->internStringUTF8(p.name.data(), static_cast<int32_t>(p.name.size()))->toAtom());
        for (const ShaderInputDecl& i : m_state->declaredInputs)
            deleteAtomProperty(core()->internStringUTF8(i.name.data(), static_cast<int32_t>(i.name.size()))->toAtom());
        delete m_state;
        m_state = nullptr;
    }
    // The reader reads big-endian from the start, and the array is left so; it works on its own
    // copy, so the array is busy only while the bytes are taken.
    data.setNonShareableUse(true);
    data.setEndian(DataIOBase::kBigEndian);
    data.setPosition(0);
    m_state = new ShaderDataState();
    m_state->bytes.assign(data.bytes(), data.bytes() + data.length());
    m_state->reader =
        std::make_unique<ByteArrayShaderReader>(m_state->bytes.data(), m_state->bytes.size(), m_state->declarations);
    const bool loaded = m_state->reader->Load() == 0;
    data.setPosition(static_cast<uint32_t>(m_state->reader->Position()));
    data.setNonShareableUse(false);
    if (!loaded) {
        delete m_state;
        m_state = nullptr;
        top->throwArgumentErrorId(kBadByteCodeError);
    }
    m_state->loaded = true;
    m_state->declaredInputs = m_state->declarations.inputs;
    DeclareProperties();
}

void ShaderDataObject::DeclareProperties() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    ClassClosure* parameterClass = host->GetPlayerClass(zvmglue::kShaderParameterClassId);
    ClassClosure* inputClass = host->GetPlayerClass(zvmglue::kShaderInputClassId);
    ClassClosure* arrayClass = TopOf(core())->getBuiltinClass(Toplevel::kArrayClassIndex);
    for (size_t k = 0; k < m_state->declarations.parameters.size(); ++k) {
        const ShaderParameterDecl& p = m_state->declarations.parameters[k];
        if (!p.declared) continue;
        auto* parameter = static_cast<ShaderParameterObject*>(ShaderParameterClass::createInstanceProc(parameterClass));
        parameter->index = p.ordinal;
        if (p.type) parameter->setType(host->internStringUTF8(p.type->data(), static_cast<int32_t>(p.type->size())));
        if (!p.value.empty()) {
            ArrayObject* values = ArrayClass::newArray(arrayClass, static_cast<uint32_t>(p.value.size()));
            for (double v : p.value) values->push(host->doubleToAtom(v));
            parameter->setValue(values);
        }
        setAtomProperty(host->internStringUTF8(p.name.data(), static_cast<int32_t>(p.name.size()))->toAtom(),
                        parameter->toAtom());
    }
    for (const ShaderInputDecl& i : m_state->declaredInputs) {
        auto* input = static_cast<ShaderInputObject*>(ShaderInputClass::createInstanceProc(inputClass));
        input->index = i.index;
        input->channels = i.channels;
        setAtomProperty(host->internStringUTF8(i.name.data(), static_cast<int32_t>(i.name.size()))->toAtom(),
                        input->toAtom());
    }
}

void ShaderDataObject::Refresh() {
    if (!HasByteCode()) return;
    ZvmCore* vm = core();
    m_state->numbers.clear();
    m_state->numbers.reserve(m_state->declaredInputs.size());
    // Parameters too are taken up to the first property that reads undefined.
    for (ShaderParameterDecl& p : m_state->declarations.parameters) {
        if (!p.declared) continue;
        const Atom property =
            getAtomProperty(vm->internStringUTF8(p.name.data(), static_cast<int32_t>(p.name.size()))->toAtom());
        if (property == kUndefinedAtom) break;
        ShaderParameterObject* parameter = ParameterOf(vm, property);
        if (parameter == nullptr) continue;
        p.value.clear();
        ZvmObject* values = parameter->value();
        ArrayObject* array = values != nullptr ? values->asArrayObject() : nullptr;
        if (array == nullptr) continue;
        const uint32_t n = std::min<uint32_t>(array->length(), 16);
        for (uint32_t k = 0; k < n; ++k) p.value.push_back(ParameterElement(vm, array->get(k)));
    }
    // The inputs in the order they were declared, up to the first that reads undefined; properties
    // the script replaced by something other than a ShaderInput are not inputs.
    std::vector<ShaderInputDecl>& inputs = m_state->declarations.inputs;
    inputs.clear();
    for (const ShaderInputDecl& declared : m_state->declaredInputs) {
        Atom value = getAtomProperty(
            vm->internStringUTF8(declared.name.data(), static_cast<int32_t>(declared.name.size()))->toAtom());
        if (value == kUndefinedAtom) break;
        ShaderInputObject* input = InputOf(vm, value);
        if (input == nullptr) continue;
        ShaderInputDecl& entry = inputs.emplace_back(declared);
        FillInputValue(vm, input, m_state, &entry.input);
    }
}

void ShaderDataObject::RunCheck(bool checkOutput, int32_t implicitInputs, bool strictChannels) {
    if (!HasByteCode()) return;
    Refresh();
    m_state->failedInput.clear();
    const int error = m_state->reader->CheckInputs(checkOutput, implicitInputs, strictChannels, &m_state->failedInput);
    if (error == 0) return;
    PlayerToplevel* top = TopOf(core());
    if (error == kShaderErrorOutputType || error == kShaderErrorInputCount || error == kShaderErrorBadByteCode)
        top->throwArgumentErrorId(error);
    top->throwArgumentError(
        error, core()->newStringUTF8(m_state->failedInput.data(), static_cast<int32_t>(m_state->failedInput.size())));
}

void ShaderDataObject::CheckForBlend() { RunCheck(true, 2, true); }
void ShaderDataObject::CheckForFill() { RunCheck(true, 0, false); }
void ShaderDataObject::CheckForFilter() { RunCheck(true, 1, true); }
void ShaderDataObject::CheckForJob(bool bitmapOutput) { RunCheck(bitmapOutput, 0, false); }

ShaderProgram* ShaderDataObject::CreateProgram(bool /*bitmapOutput*/, int32_t precision, int32_t* error) {
    *error = 0;
    if (!HasByteCode()) return nullptr;
    Refresh();
    int made = 0;
    ShaderProgram* program = ShaderProgram::Create(m_state->reader.get(), static_cast<uint8_t>(precision), &made);
    m_state->numbers.clear();
    *error = made;
    return program;
}

// ---- The class objects.

ShaderClass::ShaderClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* ShaderClass::create(VTable* cvtable) { return createNative<ShaderClass>(cvtable); }
ZvmObject* ShaderClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<ShaderObject>(cls); }

ShaderDataClass::ShaderDataClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ShaderDataClass::create(VTable* cvtable) { return createNative<ShaderDataClass>(cvtable); }
ZvmObject* ShaderDataClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<ShaderDataObject>(cls); }

ShaderInputClass::ShaderInputClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ShaderInputClass::create(VTable* cvtable) { return createNative<ShaderInputClass>(cvtable); }
ZvmObject* ShaderInputClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<ShaderInputObject>(cls); }

ShaderParameterClass::ShaderParameterClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ShaderParameterClass::create(VTable* cvtable) { return createNative<ShaderParameterClass>(cvtable); }
ZvmObject* ShaderParameterClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<ShaderParameterObject>(cls);
}

// ---- Natives.

namespace zvmglue {

void ShaderData_setByteCode(ZvmCore*, ScriptObject* self, ScriptObject* byteCode) {
    As<ShaderDataObject>(self)->SetByteCode(reinterpret_cast<ZvmObject*>(byteCode));
}

ScriptObject* Shader_getData(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(As<ShaderObject>(self)->data());
}

void Shader_setData(ZvmCore*, ScriptObject* self, ScriptObject* data) {
    As<ShaderObject>(self)->setData(reinterpret_cast<ZvmObject*>(data));
}

String* Shader_getPrecisionHint(ZvmCore* core, ScriptObject* self) {
    return core->internConstantString(As<ShaderObject>(self)->precision() == ShaderObject::kPrecisionFast ? "fast"
                                                                                                          : "full");
}

void Shader_setPrecisionHint(ZvmCore* core, ScriptObject* self, String* value) {
    int32_t precision;
    if (value != nullptr && value->equalsLatin1("full")) {
        precision = ShaderObject::kPrecisionFull;
    } else if (value != nullptr && value->equalsLatin1("fast")) {
        precision = ShaderObject::kPrecisionFast;
    } else {
        TopOf(core)->throwArgumentErrorId(ShaderObject::kBadPrecisionError);
    }
    As<ShaderObject>(self)->setPrecision(precision);
}

ThunkAtom ShaderInput_getInput(ZvmCore*, ScriptObject* self) {
    ZvmObject* input = As<ShaderInputObject>(self)->input();
    return input != nullptr ? input->toAtom() : kNullAtom;
}

void ShaderInput_setInput(ZvmCore* core, ScriptObject* self, ThunkAtom value) {
    const ShaderValueKind kind = ShaderValueKindOf(core, value);
    if (kind != ShaderValueKind::kBitmap && kind != ShaderValueKind::kBytes && kind != ShaderValueKind::kNumbers)
        TopOf(core)->throwArgumentErrorId(ShaderDataObject::kBadByteCodeError);
    As<ShaderInputObject>(self)->setInput(ObjectOf(value));
}

int32_t ShaderInput_getWidth(ZvmCore*, ScriptObject* self) { return As<ShaderInputObject>(self)->width; }
void ShaderInput_setWidth(ZvmCore*, ScriptObject* self, int32_t value) { As<ShaderInputObject>(self)->width = value; }
int32_t ShaderInput_getHeight(ZvmCore*, ScriptObject* self) { return As<ShaderInputObject>(self)->height; }
void ShaderInput_setHeight(ZvmCore*, ScriptObject* self, int32_t value) { As<ShaderInputObject>(self)->height = value; }
int32_t ShaderInput_getChannels(ZvmCore*, ScriptObject* self) { return As<ShaderInputObject>(self)->channels; }
int32_t ShaderInput_getIndex(ZvmCore*, ScriptObject* self) { return As<ShaderInputObject>(self)->index; }

ScriptObject* ShaderParameter_getValue(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(As<ShaderParameterObject>(self)->value());
}
void ShaderParameter_setValue(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    As<ShaderParameterObject>(self)->setValue(reinterpret_cast<ZvmObject*>(value));
}
String* ShaderParameter_getType(ZvmCore*, ScriptObject* self) { return As<ShaderParameterObject>(self)->type(); }
int32_t ShaderParameter_getIndex(ZvmCore*, ScriptObject* self) { return As<ShaderParameterObject>(self)->index; }

}  // namespace zvmglue
