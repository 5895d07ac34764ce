#include "vm/core/builtins/ObjectInputObject.h"

#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/ObjectOutputObject.h"

ObjectInputObject* ObjectInputObject::newFor(Toplevel* toplevel, AmfReader* reader) {
    auto* input =
        ClassClosure::newNativeInstance<ObjectInputObject>(toplevel->getBuiltinClass(Toplevel::kObjectInputClassIndex));
    input->m_in = reader;
    return input;
}

AmfReader* ObjectInputObject::in() {
    if (m_in == nullptr) toplevel()->throwNullArgumentError("[INTERNAL ERROR m_in]");
    return m_in;
}

void ObjectInputObject::readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length) {
    AmfReader* r = in();
    if (bytes == nullptr) toplevel()->throwNullArgumentError("bytes");
    r->readBytes(bytes->data(), offset, length == 0 ? r->available() : length);
}

bool ObjectInputObject::readBoolean() { return in()->readBoolean(); }
int32_t ObjectInputObject::readByte() { return static_cast<int8_t>(in()->readU8()); }
uint32_t ObjectInputObject::readUnsignedByte() { return in()->readU8(); }
int32_t ObjectInputObject::readShort() { return static_cast<int16_t>(in()->readU16()); }
uint32_t ObjectInputObject::readUnsignedShort() { return in()->readU16(); }
int32_t ObjectInputObject::readInt() { return static_cast<int32_t>(in()->readU32()); }
uint32_t ObjectInputObject::readUnsignedInt() { return in()->readU32(); }
double ObjectInputObject::readFloat() { return in()->readFloat(); }
double ObjectInputObject::readDouble() { return in()->readDouble(); }

String* ObjectInputObject::readMultiByte(uint32_t length, String* charSet) {
    AmfReader* r = in();
    if (charSet == nullptr) toplevel()->throwNullArgumentError("charSet");
    return r->readMultiByte(length, charSet);
}

String* ObjectInputObject::readUTF() { return in()->readUTF(); }
String* ObjectInputObject::readUTFBytes(uint32_t length) { return in()->readUTFBytes(length); }
uint32_t ObjectInputObject::get_bytesAvailable() { return in()->available(); }

// Always AMF3, whatever objectEncoding says, from the running stream and its tables.
Atom ObjectInputObject::readObject() { return in()->readAtom(); }

uint32_t ObjectInputObject::get_objectEncoding() { return in()->objectEncoding(); }

void ObjectInputObject::set_objectEncoding(uint32_t encoding) {
    AmfReader* r = in();
    r->setObjectEncoding(checkedObjectEncoding(toplevel(), encoding));
}

String* ObjectInputObject::get_endian() { return endianName(core(), in()->endian()); }

void ObjectInputObject::set_endian(String* endian) {
    AmfReader* r = in();
    r->setEndian(endianFromName(toplevel(), endian));
}

ObjectInputClass::ObjectInputClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* ObjectInputClass::create(VTable* cvtable) { return createNative<ObjectInputClass>(cvtable); }

ZvmObject* ObjectInputClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<ObjectInputObject>(cls); }
