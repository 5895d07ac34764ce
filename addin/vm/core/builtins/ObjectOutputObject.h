#pragma once
// The script wrappers an AMF3 writer hands to script while it serialises one object:
// ObjectOutput for an externalizable class's writeExternal, DynamicPropertyOutput for a dynamic
// property writer. Each forwards to the running writer, so that what script writes lands in the
// same stream with the same reference tables; it is valid only during that call (the writer
// detaches it afterwards, also on a throw). A detached or script-made wrapper raises TypeError
// 2007 naming "[INTERNAL ERROR m_out]" on every call.

#include <cstdint>

#include "vm/core/ClassClosure.h"

class AmfWriter;
class ByteArrayObject;
class String;
class Toplevel;

class ObjectOutputObject : public ZvmObject {
public:
    ObjectOutputObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    // A wrapper of the toplevel's ObjectOutput class over the writer.
    static ObjectOutputObject* newFor(Toplevel* toplevel, AmfWriter* writer);
    void detach() { m_out = nullptr; }

    void writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    void writeBoolean(bool value);
    void writeByte(int32_t value);
    void writeShort(int32_t value);
    void writeInt(int32_t value);
    void writeUnsignedInt(uint32_t value);
    void writeFloat(double value);
    void writeDouble(double value);
    void writeMultiByte(String* value, String* charSet);
    void writeUTF(String* value);
    void writeUTFBytes(String* value);
    void writeObject(Atom value);
    uint32_t get_objectEncoding();
    void set_objectEncoding(uint32_t encoding);
    String* get_endian();
    void set_endian(String* endian);

private:
    AmfWriter* out();
    // Not traced: the writer lives on the native stack of the call that made this wrapper.
    AmfWriter* m_out = nullptr;
};

class ObjectOutputClass : public ClassClosure {
public:
    explicit ObjectOutputClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class DynamicPropertyOutputObject : public ZvmObject {
public:
    DynamicPropertyOutputObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    static DynamicPropertyOutputObject* newFor(Toplevel* toplevel, AmfWriter* writer);
    void detach() { m_out = nullptr; }
    void writeDynamicProperty(String* name, Atom value);

private:
    AmfWriter* m_out = nullptr;
};

class DynamicPropertyOutputClass : public ClassClosure {
public:
    explicit DynamicPropertyOutputClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The endian texts both stream wrappers and ByteArray share: "bigEndian" or "littleEndian".
String* endianName(ZvmCore* core, uint32_t endian);
// 0 or 1 for the two texts; TypeError 2007 "endian" for null, ArgumentError 2008 for others.
uint32_t endianFromName(Toplevel* toplevel, String* name);
// 0 and 3 only; ArgumentError 2008 for others.
uint32_t checkedObjectEncoding(Toplevel* toplevel, uint32_t encoding);
