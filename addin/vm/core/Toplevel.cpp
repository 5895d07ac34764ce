#include "vm/core/Toplevel.h"

#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ClassTable.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/Amf3.h"

namespace {
constexpr int32_t kInitialAliasPairs = 2;
constexpr uint32_t kMaxU30 = 0x40000000;
constexpr int32_t kCorruptAbc = 1107;
}  // namespace

Toplevel::Toplevel(AbcScope* builtinEnv) {
    zvm::GC* gc = zvm::GC::GetGC(this);
    m_reverseAliasTable.initialize(gc, kInitialAliasPairs);
    m_builtinEnv = builtinEnv;
    m_aliasTable = new (gc) AtomHashTable(kInitialAliasPairs);
    m_wrapperMap = new (gc) WeakValueHashTable(kInitialAliasPairs);
}

void Toplevel::setWorkerHost(WorkerHost* host, WorkerHostRelease release) {
    if (m_workerHost != nullptr) m_releaseWorkerHost(m_workerHost);
    m_workerHost = host;
    m_releaseWorkerHost = release;
}

Toplevel::~Toplevel() {
    if (m_workerHost != nullptr) m_releaseWorkerHost(m_workerHost);
    m_workerHost = nullptr;
    m_wrapperMap = nullptr;
    m_aliasTable = nullptr;
    m_objectClass = nullptr;
    m_classClass = nullptr;
    m_functionClass = nullptr;
    m_booleanClass = nullptr;
    m_namespaceClass = nullptr;
    m_numberClass = nullptr;
    m_intClass = nullptr;
    m_uintClass = nullptr;
    m_stringClass = nullptr;
    m_objectPrototype = nullptr;
    m_classTable = nullptr;
    m_builtinEnv = nullptr;
    m_reverseAliasTable.destroy();
}

bool Toplevel::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    if (Atom* atoms = m_reverseAliasTable.atoms()) gc->markItem(atoms - 1);
    m_builtinEnv.gcTrace(gc);
    m_classTable.gcTrace(gc);
    m_objectClass.gcTrace(gc);
    m_classClass.gcTrace(gc);
    m_functionClass.gcTrace(gc);
    m_booleanClass.gcTrace(gc);
    m_namespaceClass.gcTrace(gc);
    m_numberClass.gcTrace(gc);
    m_intClass.gcTrace(gc);
    m_uintClass.gcTrace(gc);
    m_stringClass.gcTrace(gc);
    m_objectPrototype.gcTrace(gc);
    m_aliasTable.gcTrace(gc);
    m_wrapperMap.gcTrace(gc);
    return false;
}

ZvmCore* Toplevel::core() const { return m_builtinEnv->core(); }

void Toplevel::setObjectClass(ClassClosure* c) { m_objectClass = c; }
void Toplevel::setClassClass(ClassClosure* c) { m_classClass = c; }
void Toplevel::setFunctionClass(ClassClosure* c) { m_functionClass = c; }
void Toplevel::setObjectPrototype(ZvmObject* prototype) { m_objectPrototype = prototype; }
void Toplevel::setBooleanClass(ClassClosure* c) { m_booleanClass = c; }
void Toplevel::setNamespaceClass(ClassClosure* c) { m_namespaceClass = c; }
void Toplevel::setNumberClass(ClassClosure* c) { m_numberClass = c; }
void Toplevel::setIntClass(ClassClosure* c) { m_intClass = c; }
void Toplevel::setUintClass(ClassClosure* c) { m_uintClass = c; }
void Toplevel::setStringClass(ClassClosure* c) { m_stringClass = c; }

ClassClosure* Toplevel::getBuiltinClass(uint32_t index) { return m_classTable->getClass(index); }

String* Toplevel::decodeWithCodePage(uint32_t, uint32_t, const uint8_t*) { return core()->emptyString(); }

namespace {
constexpr uint32_t kAmf3ObjectEncoding = 3;
constexpr int32_t kObjectEncodingError = 1508;
}  // namespace

Atom Toplevel::readObject(uint32_t encoding, DataInput* input) {
    if (encoding < kAmf3ObjectEncoding) throwArgumentErrorNamed(kObjectEncodingError, "objectEncoding");
    return AmfReader(input, this).read();
}

void Toplevel::writeObject(uint32_t encoding, DataOutput* output, Atom value) {
    if (encoding < kAmf3ObjectEncoding) throwArgumentErrorNamed(kObjectEncodingError, "objectEncoding");
    AmfWriter(output, this).write(value);
}

DomainEnv* Toplevel::aliasKey() const { return m_builtinEnv->domainEnv(); }

uint32_t Toplevel::readU30(const uint8_t*& cursor) {
    const uint8_t* p = cursor;
    uint32_t value = p[0] & 0x7F;
    int32_t used = 1;
    for (int32_t shift = 7; shift <= 21 && (p[used - 1] & 0x80) != 0; shift += 7) {
        value |= static_cast<uint32_t>(p[used] & 0x7F) << shift;
        ++used;
    }
    if (used == 4 && (p[3] & 0x80) != 0) {
        value |= static_cast<uint32_t>(p[4] & 0x0F) << 28;
        used = 5;
    }
    cursor = p + used;
    if (value >= kMaxU30) throwVerifyError(kCorruptAbc);
    return value;
}

Multiname Toplevel::publicName(String* name) const { return Multiname(core()->findPublicNamespace(), name); }

String* Toplevel::describe(Atom value) {
    ZvmCore* c = core();
    if (atomKind(value) == kObjectType && !atomIsNull(value)) {
        Traits* t = static_cast<ZvmObject*>(atomPtr(value))->traits();
        return t != nullptr && t->name() != nullptr ? t->name() : c->newConstantString("Object");
    }
    return c->safeString(value);
}
