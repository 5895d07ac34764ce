#include "vm/core/builtins/ByteArrayObject.h"

#include <cstring>

#include "vm/core/CompatFlags.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ObjectOutputObject.h"
#include "vm/memory/FixedMalloc.h"

namespace {
// The content switch under which `in` answers index names by the length alone.
constexpr uint16_t kIndexHasByLength = 0x0800;
}  // namespace

ByteArrayObject::ByteArrayObject(VTable* vtable, ZvmObject* delegate)
    : ZvmObject(vtable, delegate), m_data(vtable->toplevel()->core(), vtable->toplevel()) {}

ByteArrayObject::ByteArrayObject(VTable* vtable, ZvmObject* delegate, ByteArrayBuffer* buffer, bool shareable)
    : ZvmObject(vtable, delegate), m_data(vtable->toplevel()->core(), vtable->toplevel(), buffer, shareable) {}

bool ByteArrayObject::gcTrace(zvm::GC* gc, size_t cursor) {
    const bool more = ZvmObject::gcTrace(gc, cursor);
    if (cursor == 0) m_data.gcTrace(gc);
    return more;
}

bool ByteArrayObject::indexOf(Atom name, uint32_t* index) {
    if (atomKind(name) == kIntegerType) {
        const int64_t value = atomToInt(name);
        if (value < 0 || value > 0xFFFFFFFFll) return false;
        *index = static_cast<uint32_t>(value);
        return true;
    }
    if (atomKind(name) == kStringType && !atomIsNull(name))
        return static_cast<String*>(atomPtr(name))->parseIndex(*index);
    return false;
}

bool ByteArrayObject::indexOfMultiname(const Multiname* name, uint32_t* index) {
    return isPublicName(name) && name->name()->parseIndex(*index);
}

Atom ByteArrayObject::getAtomProperty(Atom name) {
    uint32_t index;
    return indexOf(name, &index) ? getUintProperty(index) : ZvmObject::getAtomProperty(name);
}

void ByteArrayObject::setAtomProperty(Atom name, Atom value) {
    uint32_t index;
    if (indexOf(name, &index)) {
        setUintProperty(index, value);
    } else {
        ZvmObject::setAtomProperty(name, value);
    }
}

bool ByteArrayObject::hasAtomProperty(Atom name) {
    if ((core()->currentBugCompatibility().word0 & kIndexHasByLength) != 0) {
        uint32_t index;
        return indexOf(name, &index) ? index < m_data.length() : ZvmObject::hasAtomProperty(name);
    }
    return ZvmObject::hasAtomProperty(name) || getAtomProperty(name) != kUndefinedAtom;
}

Atom ByteArrayObject::getMultinameProperty(const Multiname* name) {
    uint32_t index;
    return indexOfMultiname(name, &index) ? getUintProperty(index) : ZvmObject::getMultinameProperty(name);
}

void ByteArrayObject::setMultinameProperty(const Multiname* name, Atom value) {
    uint32_t index;
    if (indexOfMultiname(name, &index)) {
        setUintProperty(index, value);
    } else {
        ZvmObject::setMultinameProperty(name, value);
    }
}

bool ByteArrayObject::hasMultinameProperty(const Multiname* name) {
    uint32_t index;
    return indexOfMultiname(name, &index) ? index < m_data.length() : ZvmObject::hasMultinameProperty(name);
}

Atom ByteArrayObject::getUintProperty(uint32_t index) {
    return index < m_data.length() ? ZvmCore::intToAtom(m_data.bytes()[index]) : kUndefinedAtom;
}

void ByteArrayObject::setUintProperty(uint32_t index, Atom value) {
    // The conversion first: it may run script that changes the array.
    const int32_t byte = core()->integer(value);
    *m_data.getWritableByteAt(index) = static_cast<uint8_t>(byte);
}

bool ByteArrayObject::hasUintProperty(uint32_t index) { return index < m_data.length(); }

void ByteArrayObject::readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length) {
    if (bytes == nullptr) toplevel()->throwNullArgumentError("bytes");
    m_data.readBytes(bytes->data(), offset, length == 0 ? m_data.bytesAvailable() : length);
}

void ByteArrayObject::writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length) {
    if (bytes == nullptr) toplevel()->throwNullArgumentError("bytes");
    // Not clamped: an offset past the end makes a length the range check refuses.
    m_data.writeBytes(bytes->data(), offset, length == 0 ? bytes->data().length() - offset : length);
}

void ByteArrayObject::writeMultiByte(String* value, String* charSet) {
    if (value == nullptr) toplevel()->throwNullArgumentError("value");
    if (charSet == nullptr) toplevel()->throwNullArgumentError("charSet");
    m_data.writeMultiByte(value, charSet);
}

void ByteArrayObject::writeUTF(String* value) {
    if (value == nullptr) toplevel()->throwNullArgumentError("value");
    m_data.writeUTF(value);
}

void ByteArrayObject::writeUTFBytes(String* value) {
    if (value == nullptr) toplevel()->throwNullArgumentError("value");
    m_data.writeUTFBytes(value);
}

String* ByteArrayObject::readMultiByte(uint32_t length, String* charSet) {
    if (charSet == nullptr) toplevel()->throwNullArgumentError("charSet");
    return m_data.readMultiByte(length, charSet);
}

String* ByteArrayObject::readUTF() { return m_data.readUTF(); }

String* ByteArrayObject::readUTFBytes(uint32_t length) { return m_data.readUTFBytes(length); }

void ByteArrayObject::writeObject(Atom value) { m_data.writeObject(value); }

Atom ByteArrayObject::readObject() { return m_data.readObject(); }

void ByteArrayObject::_compress(String* algorithm) { m_data.compress(algorithm); }

void ByteArrayObject::_uncompress(String* algorithm) { m_data.uncompress(algorithm); }

String* ByteArrayObject::_toString() {
    ZvmCore* c = core();
    const uint32_t length = m_data.length();
    const uint8_t* bytes = m_data.bytes();
    if (length >= 3) {
        const bool little = bytes[0] == 0xFF && bytes[1] == 0xFE;
        if (little || (bytes[0] == 0xFE && bytes[1] == 0xFF)) {
            const uint32_t units = (length - 2) / 2;
            zvm::FixedMalloc* scratch = zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kByteArraySlice);
            auto* text = static_cast<char16_t*>(scratch->alloc(size_t{units} * 2 + 2, zvm::FixedMalloc::kMayFail));
            if (text == nullptr)
                toplevel()->throwErrorOfClass(Toplevel::kMemoryErrorClassIndex, DataIOBase::kMemoryError);
            for (uint32_t i = 0; i < units; ++i) {
                const uint8_t a = bytes[2 + 2 * i];
                const uint8_t b = bytes[3 + 2 * i];
                text[i] = static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b));
            }
            String* s = String::createUTF16(c, text, static_cast<int32_t>(units));
            scratch->free(text);
            return s != nullptr ? s : c->emptyString();
        }
        if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            String* s =
                String::createUTF8(c, reinterpret_cast<const char*>(bytes + 3), static_cast<int32_t>(length - 3));
            return s != nullptr ? s : c->emptyString();
        }
    }
    if (length == 0) return c->emptyString();
    // A host set to the system code page decodes the bytes (as C text); the VM's own answers
    // nothing for them.
    String* decoded = nullptr;
    if (bytes[length - 1] == 0) {
        decoded = toplevel()->platformString(reinterpret_cast<const char*>(bytes));
    } else {
        zvm::FixedMalloc* scratch = zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kByteArraySlice);
        auto* text = static_cast<char*>(scratch->alloc(size_t{length} + 1, zvm::FixedMalloc::kMayFail));
        if (text == nullptr) toplevel()->throwErrorOfClass(Toplevel::kMemoryErrorClassIndex, DataIOBase::kMemoryError);
        std::memcpy(text, bytes, length);
        text[length] = 0;
        decoded = toplevel()->platformString(text);
        scratch->free(text);
    }
    if (decoded != nullptr) return decoded;
    String* s = String::createUTF8(c, reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length));
    return s != nullptr ? s : c->emptyString();
}

void ByteArrayObject::set_objectEncoding(uint32_t encoding) {
    m_data.setObjectEncoding(checkedObjectEncoding(toplevel(), encoding));
}

String* ByteArrayObject::get_endian() { return endianName(core(), m_data.endian()); }

void ByteArrayObject::set_endian(String* endian) { m_data.setEndian(endianFromName(toplevel(), endian)); }

void ByteArrayObject::clear() {
    m_data.clear();
    m_data.setPosition(0);
}

int32_t ByteArrayObject::atomicCompareAndSwapIntAt(int32_t byteIndex, int32_t expected, int32_t newValue) {
    // A negative index is past every length.
    return m_data.atomicCompareAndSwapIntAt(static_cast<uint32_t>(byteIndex), expected, newValue);
}

int32_t ByteArrayObject::atomicCompareAndSwapLength(int32_t expectedLength, int32_t newLength) {
    return static_cast<int32_t>(
        m_data.atomicCompareAndSwapLength(static_cast<uint32_t>(expectedLength), static_cast<uint32_t>(newLength)));
}

// ---- ByteArrayClass

ByteArrayClass::ByteArrayClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* ByteArrayClass::create(VTable* cvtable) { return createNative<ByteArrayClass>(cvtable); }

ByteArrayObject* ByteArrayClass::newOver(Toplevel* toplevel, ByteArrayBuffer* buffer, bool shareable) {
    ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kByteArrayClassIndex);
    VTable* iv = cls->ivtable();
    void* memory = allocateFor(zvm::GC::GetGC(iv), sizeof(ByteArrayObject), iv->traits());
    auto* array = ::new (memory) ByteArrayObject(iv, cls->prototypePtr(), buffer, shareable);
    auto* byteArrayClass = dynamic_cast<ByteArrayClass*>(cls);
    array->data().setObjectEncoding(byteArrayClass != nullptr ? byteArrayClass->get_defaultObjectEncoding()
                                                              : kDefaultObjectEncoding);
    return array;
}

ZvmObject* ByteArrayClass::createInstanceProc(ClassClosure* cls) {
    auto* array = newNativeInstance<ByteArrayObject>(cls);
    // Subclasses construct through this routine too: the encoding is ByteArray's own.
    Toplevel* toplevel = array->toplevel();
    auto* byteArrayClass = dynamic_cast<ByteArrayClass*>(toplevel->getBuiltinClass(Toplevel::kByteArrayClassIndex));
    const uint32_t encoding =
        byteArrayClass != nullptr ? byteArrayClass->get_defaultObjectEncoding() : kDefaultObjectEncoding;
    array->data().setObjectEncoding(encoding);
    toplevel->loadSymbolBytes(array);
    return array;
}
