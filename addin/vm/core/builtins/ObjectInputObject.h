#pragma once
// The script wrapper an AMF3 reader hands to an externalizable class's readExternal: every
// method reads from the running reader, so nested objects share its reference tables. Valid only
// during that call; afterwards (or when made by script) every method raises TypeError 2007
// naming "[INTERNAL ERROR m_in]".

#include <cstdint>

#include "vm/core/ClassClosure.h"

class AmfReader;
class ByteArrayObject;
class String;
class Toplevel;

class ObjectInputObject : public ZvmObject {
public:
    ObjectInputObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    static ObjectInputObject* newFor(Toplevel* toplevel, AmfReader* reader);
    void detach() { m_in = nullptr; }

    void readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    bool readBoolean();
    int32_t readByte();
    uint32_t readUnsignedByte();
    int32_t readShort();
    uint32_t readUnsignedShort();
    int32_t readInt();
    uint32_t readUnsignedInt();
    double readFloat();
    double readDouble();
    String* readMultiByte(uint32_t length, String* charSet);
    String* readUTF();
    String* readUTFBytes(uint32_t length);
    uint32_t get_bytesAvailable();
    Atom readObject();
    uint32_t get_objectEncoding();
    void set_objectEncoding(uint32_t encoding);
    String* get_endian();
    void set_endian(String* endian);

private:
    AmfReader* in();
    // Not traced: the reader lives on the native stack of the call that made this wrapper.
    AmfReader* m_in = nullptr;
};

class ObjectInputClass : public ClassClosure {
public:
    explicit ObjectInputClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
