#pragma once
// Shader, ShaderData, ShaderInput and ShaderParameter. A ShaderData owns the reader of the bytecode
// it was given and shows each declared input and parameter as a property holding a ShaderInput or
// ShaderParameter. Every user of a shader (blend, fill, filter, job) runs one of the checks below
// and then makes its own ShaderProgram: both first read what the script set on those properties
// into the reader's declarations, so the program sees the values of the moment it is made.
//
// Script thread only. The reader's declarations and the copies taken for a program live outside
// the collected heap (ShaderDataState), so that no container lives across a script error.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/RCObject.h"

class ByteArrayShaderReader;
class ShaderProgram;
class String;
struct ShaderDataState;

// What a shader input, a job's target or a filter's input holds.
enum class ShaderValueKind : uint8_t { kNone, kBitmap, kBytes, kNumbers, kOther };
ShaderValueKind ShaderValueKindOf(ZvmCore* core, Atom value);

class ShaderObject final : public ZvmObject {
public:
    static constexpr int32_t kPrecisionFull = 0;
    static constexpr int32_t kPrecisionFast = 1;
    static constexpr int32_t kBadPrecisionError = 2004;

    ShaderObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    ZvmObject* data() const { return m_data.get(); }
    void setData(ZvmObject* data) { m_data = data; }
    int32_t precision() const { return m_precision; }
    void setPrecision(int32_t precision) { m_precision = precision; }

private:
#define SHADER_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_data) F(int32_t, m_precision)
    ZVM_GC_FIELDS(ZvmObject, SHADER_OBJECT_FIELDS)
};

class ShaderInputObject final : public ZvmObject {
public:
    ShaderInputObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    ZvmObject* input() const { return m_input.get(); }
    void setInput(ZvmObject* input) { m_input = input; }
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t index = 0;

private:
#define SHADER_INPUT_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_input)
    ZVM_GC_FIELDS(ZvmObject, SHADER_INPUT_OBJECT_FIELDS)
};

class ShaderParameterObject final : public ZvmObject {
public:
    ShaderParameterObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    ZvmObject* value() const { return m_value.get(); }
    void setValue(ZvmObject* value) { m_value = value; }
    String* type() const { return m_type.get(); }
    void setType(String* type) { m_type = type; }
    int32_t index = 0;

private:
#define SHADER_PARAMETER_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_value) F(zvm::RCMember<String>, m_type)
    ZVM_GC_FIELDS(ZvmObject, SHADER_PARAMETER_OBJECT_FIELDS)
};

class ShaderDataObject final : public ZvmObject {
public:
    static constexpr int32_t kBadByteCodeError = 2004;
    static constexpr int32_t kShareableError = 3735;
    static constexpr int32_t kBadParameterValueError = 2004;
    static constexpr int32_t kMaxInputs = 16;

    ShaderDataObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    ~ShaderDataObject() override;

    // Reads the bytecode of the ByteArray (script errors 2007, 3735, 2004).
    void SetByteCode(ZvmObject* byteArray);
    bool HasByteCode() const;
    ByteArrayShaderReader* reader() const;

    // The checks of each user; each raises the input check's error, and does nothing without
    // bytecode.
    void CheckForBlend();
    void CheckForFill();
    void CheckForFilter();
    void CheckForJob(bool bitmapOutput);
    // A new program (count 0) of the inputs and parameters as they are now; null with the script
    // error in error when it cannot be made, null with error 0 without bytecode.
    ShaderProgram* CreateProgram(bool bitmapOutput, int32_t precision, int32_t* error);

private:
    // The reader's declarations brought up to the script's property values.
    void Refresh();
    void RunCheck(bool checkOutput, int32_t implicitInputs, bool strictChannels);
    void DeclareProperties();

#define SHADER_DATA_OBJECT_FIELDS(F) F(ShaderDataState*, m_state)
    ZVM_GC_FIELDS(ZvmObject, SHADER_DATA_OBJECT_FIELDS)
};

class ShaderClass final : public ClassClosure {
public:
    explicit ShaderClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class ShaderDataClass final : public ClassClosure {
public:
    explicit ShaderDataClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class ShaderInputClass final : public ClassClosure {
public:
    explicit ShaderInputClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class ShaderParameterClass final : public ClassClosure {
public:
    explicit ShaderParameterClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
