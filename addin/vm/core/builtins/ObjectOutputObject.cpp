#include "vm/core/builtins/ObjectOutputObject.h"

#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ByteArrayObject.h"

namespace {
constexpr int32_t kArgumentRangeError = 2008;
constexpr uint32_t kAmf0 = 0;
constexpr uint32_t kAmf3 = 3;
}  // namespace

String* endianName(ZvmCore* core, uint32_t endian) {
    return core->internConstantString(endian == DataIOBase::kLittleEndian ? "littleEndian" : "bigEndian");
}

uint32_t endianFromName(Toplevel* toplevel, String* name) {
    if (name == nullptr) toplevel->throwNullArgumentError("endian");
    if (name->equalsLatin1("bigEndian")) return DataIOBase::kBigEndian;
    if (name->equalsLatin1("littleEndian")) return DataIOBase::kLittleEndian;
    toplevel->throwArgumentErrorNamed(kArgumentRangeError, "endian");
}

uint32_t checkedObjectEncoding(Toplevel* toplevel, uint32_t encoding) {
    if (encoding != kAmf0 && encoding != kAmf3)
        toplevel->throwArgumentErrorNamed(kArgumentRangeError, "objectEncoding");
    return encoding;
}

// ---- ObjectOutputObject

ObjectOutputObject* ObjectOutputObject::newFor(Toplevel* toplevel, AmfWriter* writer) {
    auto* output = ClassClosure::newNativeInstance<ObjectOutputObject>(
        toplevel->getBuiltinClass(Toplevel::kObjectOutputClassIndex));
    output->m_out = writer;
    return output;
}

AmfWriter* ObjectOutputObject::out() {
    if (m_out == nullptr) toplevel()->throwNullArgumentError("[INTERNAL ERROR m_out]");
    return m_out;
}

void ObjectOutputObject::writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length) {
    AmfWriter* w = out();
    if (bytes == nullptr) toplevel()->throwNullArgumentError("bytes");
    // Not clamped: an offset past the end makes a length the range check refuses.
    w->writeBytes(bytes->data(), offset, length == 0 ? bytes->data().length() - offset : length);
}

void ObjectOutputObject::writeBoolean(bool value) { out()->writeBoolean(value); }
void ObjectOutputObject::writeByte(int32_t value) { out()->writeU8(static_cast<uint32_t>(value)); }
void ObjectOutputObject::writeShort(int32_t value) { out()->writeU16(static_cast<uint32_t>(value)); }
void ObjectOutputObject::writeInt(int32_t value) { out()->writeU32(static_cast<uint32_t>(value)); }
void ObjectOutputObject::writeUnsignedInt(uint32_t value) { out()->writeU32(value); }
void ObjectOutputObject::writeFloat(double value) { out()->writeFloat(value); }
void ObjectOutputObject::writeDouble(double value) { out()->writeDouble(value); }

void ObjectOutputObject::writeMultiByte(String* value, String* charSet) {
    AmfWriter* w = out();
    if (value == nullptr) toplevel()->throwNullArgumentError("value");
    if (charSet == nullptr) toplevel()->throwNullArgumentError("charSet");
    w->writeMultiByte(value, charSet);
}

void ObjectOutputObject::writeUTF(String* value) {
    AmfWriter* w = out();
    if (value == nullptr) toplevel()->throwNullArgumentError("value");
    w->writeUTF(value);
}

void ObjectOutputObject::writeUTFBytes(String* value) {
    AmfWriter* w = out();
    if (value == nullptr) toplevel()->throwNullArgumentError("value");
    w->writeUTFBytes(value);
}

// Always AMF3, into the running stream and its tables.
void ObjectOutputObject::writeObject(Atom value) { out()->writeAtom(value); }

uint32_t ObjectOutputObject::get_objectEncoding() { return out()->objectEncoding(); }

void ObjectOutputObject::set_objectEncoding(uint32_t encoding) {
    AmfWriter* w = out();
    w->setObjectEncoding(checkedObjectEncoding(toplevel(), encoding));
}

String* ObjectOutputObject::get_endian() { return endianName(core(), out()->endian()); }

void ObjectOutputObject::set_endian(String* endian) {
    AmfWriter* w = out();
    w->setEndian(endianFromName(toplevel(), endian));
}

ObjectOutputClass::ObjectOutputClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* ObjectOutputClass::create(VTable* cvtable) { return createNative<ObjectOutputClass>(cvtable); }

ZvmObject* ObjectOutputClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<ObjectOutputObject>(cls);
}

// ---- DynamicPropertyOutputObject

DynamicPropertyOutputObject* DynamicPropertyOutputObject::newFor(Toplevel* toplevel, AmfWriter* writer) {
    auto* output = ClassClosure::newNativeInstance<DynamicPropertyOutputObject>(
        toplevel->getBuiltinClass(Toplevel::kDynamicPropertyOutputClassIndex));
    output->m_out = writer;
    return output;
}

void DynamicPropertyOutputObject::writeDynamicProperty(String* name, Atom value) {
    if (m_out == nullptr) toplevel()->throwNullArgumentError("[INTERNAL ERROR m_out]");
    m_out->writeDynamicProperty(name, value);
}

DynamicPropertyOutputClass::DynamicPropertyOutputClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* DynamicPropertyOutputClass::create(VTable* cvtable) {
    return createNative<DynamicPropertyOutputClass>(cvtable);
}

ZvmObject* DynamicPropertyOutputClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<DynamicPropertyOutputObject>(cls);
}
