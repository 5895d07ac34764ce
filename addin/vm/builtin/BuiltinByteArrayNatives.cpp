// The natives of ByteArray and of the AMF3 object stream wrappers: each forwards to its C++
// object. The VM checks the receiver's and the arguments' types before the call, so a receiver
// is an instance of the class (a static's the class object) and a ByteArray argument is a
// ByteArray or null.
#include "zvmbuiltinNatives.h"

#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/ObjectInputObject.h"
#include "vm/core/builtins/ObjectOutputObject.h"

namespace zvmbuiltin {

namespace {
ByteArrayObject* bytesOf(ScriptObject* o) { return reinterpret_cast<ByteArrayObject*>(o); }
}  // namespace

void ObjectInput_readBytes(ZvmCore*, ScriptObject* self, ScriptObject* a0, uint32_t a1, uint32_t a2) {
    reinterpret_cast<ObjectInputObject*>(self)->readBytes(bytesOf(a0), a1, a2);
}
bool ObjectInput_readBoolean(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->readBoolean();
}
int32_t ObjectInput_readByte(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->readByte();
}
uint32_t ObjectInput_readUnsignedByte(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->readUnsignedByte();
}
int32_t ObjectInput_readShort(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->readShort();
}
uint32_t ObjectInput_readUnsignedShort(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->readUnsignedShort();
}
int32_t ObjectInput_readInt(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->readInt();
}
uint32_t ObjectInput_readUnsignedInt(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->readUnsignedInt();
}
double ObjectInput_readFloat(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->readFloat();
}
double ObjectInput_readDouble(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->readDouble();
}
String* ObjectInput_readMultiByte(ZvmCore*, ScriptObject* self, uint32_t a0, String* a1) {
    return reinterpret_cast<ObjectInputObject*>(self)->readMultiByte(a0, a1);
}
String* ObjectInput_readUTF(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->readUTF();
}
String* ObjectInput_readUTFBytes(ZvmCore*, ScriptObject* self, uint32_t a0) {
    return reinterpret_cast<ObjectInputObject*>(self)->readUTFBytes(a0);
}
uint32_t ObjectInput_getBytesAvailable(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->get_bytesAvailable();
}
ThunkAtom ObjectInput_readObject(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->readObject();
}
uint32_t ObjectInput_getObjectEncoding(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->get_objectEncoding();
}
void ObjectInput_setObjectEncoding(ZvmCore*, ScriptObject* self, uint32_t a0) {
    reinterpret_cast<ObjectInputObject*>(self)->set_objectEncoding(a0);
}
String* ObjectInput_getEndian(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectInputObject*>(self)->get_endian();
}
void ObjectInput_setEndian(ZvmCore*, ScriptObject* self, String* a0) {
    reinterpret_cast<ObjectInputObject*>(self)->set_endian(a0);
}
void ObjectOutput_writeBytes(ZvmCore*, ScriptObject* self, ScriptObject* a0, uint32_t a1, uint32_t a2) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeBytes(bytesOf(a0), a1, a2);
}
void ObjectOutput_writeBoolean(ZvmCore*, ScriptObject* self, bool a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeBoolean(a0);
}
void ObjectOutput_writeByte(ZvmCore*, ScriptObject* self, int32_t a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeByte(a0);
}
void ObjectOutput_writeShort(ZvmCore*, ScriptObject* self, int32_t a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeShort(a0);
}
void ObjectOutput_writeInt(ZvmCore*, ScriptObject* self, int32_t a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeInt(a0);
}
void ObjectOutput_writeUnsignedInt(ZvmCore*, ScriptObject* self, uint32_t a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeUnsignedInt(a0);
}
void ObjectOutput_writeFloat(ZvmCore*, ScriptObject* self, double a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeFloat(a0);
}
void ObjectOutput_writeDouble(ZvmCore*, ScriptObject* self, double a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeDouble(a0);
}
void ObjectOutput_writeMultiByte(ZvmCore*, ScriptObject* self, String* a0, String* a1) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeMultiByte(a0, a1);
}
void ObjectOutput_writeUTF(ZvmCore*, ScriptObject* self, String* a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeUTF(a0);
}
void ObjectOutput_writeUTFBytes(ZvmCore*, ScriptObject* self, String* a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeUTFBytes(a0);
}
void ObjectOutput_writeObject(ZvmCore*, ScriptObject* self, ThunkAtom a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->writeObject(a0);
}
uint32_t ObjectOutput_getObjectEncoding(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectOutputObject*>(self)->get_objectEncoding();
}
void ObjectOutput_setObjectEncoding(ZvmCore*, ScriptObject* self, uint32_t a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->set_objectEncoding(a0);
}
String* ObjectOutput_getEndian(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ObjectOutputObject*>(self)->get_endian();
}
void ObjectOutput_setEndian(ZvmCore*, ScriptObject* self, String* a0) {
    reinterpret_cast<ObjectOutputObject*>(self)->set_endian(a0);
}
void DynamicPropertyOutput_writeDynamicProperty(ZvmCore*, ScriptObject* self, String* a0, ThunkAtom a1) {
    reinterpret_cast<DynamicPropertyOutputObject*>(self)->writeDynamicProperty(a0, a1);
}
uint32_t ByteArray_getDefaultObjectEncoding(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayClass*>(self)->get_defaultObjectEncoding();
}
void ByteArray_setDefaultObjectEncoding(ZvmCore*, ScriptObject* self, uint32_t a0) {
    reinterpret_cast<ByteArrayClass*>(self)->set_defaultObjectEncoding(a0);
}
void ByteArray_readBytes(ZvmCore*, ScriptObject* self, ScriptObject* a0, uint32_t a1, uint32_t a2) {
    reinterpret_cast<ByteArrayObject*>(self)->readBytes(bytesOf(a0), a1, a2);
}
void ByteArray_writeBytes(ZvmCore*, ScriptObject* self, ScriptObject* a0, uint32_t a1, uint32_t a2) {
    reinterpret_cast<ByteArrayObject*>(self)->writeBytes(bytesOf(a0), a1, a2);
}
void ByteArray_writeBoolean(ZvmCore*, ScriptObject* self, bool a0) {
    reinterpret_cast<ByteArrayObject*>(self)->writeBoolean(a0);
}
void ByteArray_writeByte(ZvmCore*, ScriptObject* self, int32_t a0) {
    reinterpret_cast<ByteArrayObject*>(self)->writeByte(a0);
}
void ByteArray_writeShort(ZvmCore*, ScriptObject* self, int32_t a0) {
    reinterpret_cast<ByteArrayObject*>(self)->writeShort(a0);
}
void ByteArray_writeInt(ZvmCore*, ScriptObject* self, int32_t a0) {
    reinterpret_cast<ByteArrayObject*>(self)->writeInt(a0);
}
void ByteArray_writeUnsignedInt(ZvmCore*, ScriptObject* self, uint32_t a0) {
    reinterpret_cast<ByteArrayObject*>(self)->writeUnsignedInt(a0);
}
void ByteArray_writeFloat(ZvmCore*, ScriptObject* self, double a0) {
    reinterpret_cast<ByteArrayObject*>(self)->writeFloat(a0);
}
void ByteArray_writeDouble(ZvmCore*, ScriptObject* self, double a0) {
    reinterpret_cast<ByteArrayObject*>(self)->writeDouble(a0);
}
void ByteArray_writeMultiByte(ZvmCore*, ScriptObject* self, String* a0, String* a1) {
    reinterpret_cast<ByteArrayObject*>(self)->writeMultiByte(a0, a1);
}
void ByteArray_writeUTF(ZvmCore*, ScriptObject* self, String* a0) {
    reinterpret_cast<ByteArrayObject*>(self)->writeUTF(a0);
}
void ByteArray_writeUTFBytes(ZvmCore*, ScriptObject* self, String* a0) {
    reinterpret_cast<ByteArrayObject*>(self)->writeUTFBytes(a0);
}
bool ByteArray_readBoolean(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->readBoolean();
}
int32_t ByteArray_readByte(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->readByte();
}
uint32_t ByteArray_readUnsignedByte(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->readUnsignedByte();
}
int32_t ByteArray_readShort(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->readShort();
}
uint32_t ByteArray_readUnsignedShort(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->readUnsignedShort();
}
int32_t ByteArray_readInt(ZvmCore*, ScriptObject* self) { return reinterpret_cast<ByteArrayObject*>(self)->readInt(); }
uint32_t ByteArray_readUnsignedInt(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->readUnsignedInt();
}
double ByteArray_readFloat(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->readFloat();
}
double ByteArray_readDouble(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->readDouble();
}
String* ByteArray_readMultiByte(ZvmCore*, ScriptObject* self, uint32_t a0, String* a1) {
    return reinterpret_cast<ByteArrayObject*>(self)->readMultiByte(a0, a1);
}
String* ByteArray_readUTF(ZvmCore*, ScriptObject* self) { return reinterpret_cast<ByteArrayObject*>(self)->readUTF(); }
String* ByteArray_readUTFBytes(ZvmCore*, ScriptObject* self, uint32_t a0) {
    return reinterpret_cast<ByteArrayObject*>(self)->readUTFBytes(a0);
}
uint32_t ByteArray_getLength(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->get_length();
}
void ByteArray_setLength(ZvmCore*, ScriptObject* self, uint32_t a0) {
    reinterpret_cast<ByteArrayObject*>(self)->set_length(a0);
}
void ByteArray_writeObject(ZvmCore*, ScriptObject* self, ThunkAtom a0) {
    reinterpret_cast<ByteArrayObject*>(self)->writeObject(a0);
}
ThunkAtom ByteArray_readObject(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->readObject();
}
void ByteArray__compress(ZvmCore*, ScriptObject* self, String* a0) {
    reinterpret_cast<ByteArrayObject*>(self)->_compress(a0);
}
void ByteArray__uncompress(ZvmCore*, ScriptObject* self, String* a0) {
    reinterpret_cast<ByteArrayObject*>(self)->_uncompress(a0);
}
String* ByteArray__toString(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->_toString();
}
uint32_t ByteArray_getBytesAvailable(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->get_bytesAvailable();
}
uint32_t ByteArray_getPosition(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->get_position();
}
void ByteArray_setPosition(ZvmCore*, ScriptObject* self, uint32_t a0) {
    reinterpret_cast<ByteArrayObject*>(self)->set_position(a0);
}
uint32_t ByteArray_getObjectEncoding(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->get_objectEncoding();
}
void ByteArray_setObjectEncoding(ZvmCore*, ScriptObject* self, uint32_t a0) {
    reinterpret_cast<ByteArrayObject*>(self)->set_objectEncoding(a0);
}
String* ByteArray_getEndian(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->get_endian();
}
void ByteArray_setEndian(ZvmCore*, ScriptObject* self, String* a0) {
    reinterpret_cast<ByteArrayObject*>(self)->set_endian(a0);
}
void ByteArray_clear(ZvmCore*, ScriptObject* self) { reinterpret_cast<ByteArrayObject*>(self)->clear(); }
int32_t ByteArray_atomicCompareAndSwapIntAt(ZvmCore*, ScriptObject* self, int32_t a0, int32_t a1, int32_t a2) {
    return reinterpret_cast<ByteArrayObject*>(self)->atomicCompareAndSwapIntAt(a0, a1, a2);
}
int32_t ByteArray_atomicCompareAndSwapLength(ZvmCore*, ScriptObject* self, int32_t a0, int32_t a1) {
    return reinterpret_cast<ByteArrayObject*>(self)->atomicCompareAndSwapLength(a0, a1);
}
bool ByteArray_getShareable(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ByteArrayObject*>(self)->get_shareable();
}
void ByteArray_setShareable(ZvmCore*, ScriptObject* self, bool a0) {
    reinterpret_cast<ByteArrayObject*>(self)->set_shareable(a0);
}

}  // namespace zvmbuiltin
