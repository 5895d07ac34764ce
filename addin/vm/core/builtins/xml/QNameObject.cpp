#include "vm/core/builtins/xml/QNameObject.h"

#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"

namespace {

constexpr char16_t kFirstPrivateUse = 0xE000;
constexpr char16_t kLastPrivateUse = 0xF8FF;

// The interned local name of a name value: "*" is the wildcard (null), undefined the empty name.
String* localNameOf(ZvmCore* core, Atom name) {
    if (QNameObject* q = QNameObject::fromAtom(core, name)) return q->name().name();
    if (name == kUndefinedAtom) return core->emptyString();
    String* text = core->intern(name);
    return text->equalsLatin1("*") ? nullptr : text;
}

}  // namespace

QNameObject::~QNameObject() { m_name.clear(); }

bool QNameObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    m_name.gcTrace(gc);
    return false;
}

QNameObject* QNameObject::create(Toplevel* toplevel, const Multiname& name) {
    ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kQNameClassIndex);
    auto* q = static_cast<QNameObject*>(cls->ivtable()->createInstanceProc()(cls));
    q->m_name.assign(zvm::GC::GetGC(q), q, name);
    return q;
}

QNameObject* QNameObject::fromAtom(ZvmCore* core, Atom atom) {
    return static_cast<QNameObject*>(core->atomToQName(atom));
}

String* QNameObject::localName() const {
    return m_name.name() != nullptr ? m_name.name() : core()->internConstantString("*");
}

Atom QNameObject::uri() const {
    if (m_name.isAnyNamespace()) return kNullAtom;
    if (m_name.namespaceCount() >= 2) return core()->emptyString()->toAtom();
    Namespace* ns = m_name.getNamespace(0);
    String* u = ns != nullptr ? ns->uri() : nullptr;
    return u != nullptr ? u->toAtom() : core()->emptyString()->toAtom();
}

bool QNameObject::equals(const QNameObject* other) const {
    return uri() == other->uri() && m_name.name() == other->m_name.name();
}

String* QNameObject::toString() {
    ZvmCore* c = core();
    Atom u = uri();
    String* local = localName();
    if (atomIsNull(u)) return String::append(c->newConstantString("*::"), local);
    auto* text = static_cast<String*>(atomPtr(u));
    int32_t n = text->length();
    if (n > 0 && text->charAt(n - 1) >= kFirstPrivateUse && text->charAt(n - 1) <= kLastPrivateUse)
        text = text->substring(0, n - 1);
    if (text->length() == 0) return local;
    return String::append(String::append(text, c->newConstantString("::")), local);
}

Atom QNameObject::nextName(int32_t index) {
    if (index == 1) return core()->internConstantString("uri")->toAtom();
    if (index == 2) return core()->internConstantString("localName")->toAtom();
    return kNullAtom;
}

Atom QNameObject::nextValue(int32_t index) {
    if (index == 1) return localName()->toAtom();
    if (index == 2) return uri();
    return kUndefinedAtom;
}

int32_t QNameObject::nextNameIndex(int32_t index) { return index >= 0 && index < 2 ? index + 1 : 0; }

QNameClass::QNameClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* QNameClass::create(VTable* cvtable) { return createNative<QNameClass>(cvtable); }

ZvmObject* QNameClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<QNameObject>(cls); }

QNameObject* QNameClass::fromName(Atom name) {
    if (QNameObject* q = QNameObject::fromAtom(core(), name)) return QNameObject::create(toplevel(), q->name());
    String* local = localNameOf(core(), name);
    Multiname m(local == nullptr ? nullptr : toplevel()->getDefaultNamespace(), local, true);
    return QNameObject::create(toplevel(), m);
}

QNameObject* QNameClass::fromNamespaceAndName(Atom ns, Atom name) {
    ZvmCore* c = core();
    Namespace* space = nullptr;
    if (atomKind(ns) == kNamespaceType && !atomIsNull(ns)) {
        space = static_cast<Namespace*>(atomPtr(ns));
    } else if (!atomIsNull(ns)) {
        QNameObject* q = QNameObject::fromAtom(c, ns);
        Atom u = q != nullptr ? q->uri() : ns;
        space =
            c->newNamespaceFromUri(atomIsNull(u) ? kUndefinedAtom : u, static_cast<uint32_t>(NamespaceKind::Public));
    }
    if (space != nullptr) space = c->internNamespace(space);
    Multiname m(space, localNameOf(c, name), true);
    return QNameObject::create(toplevel(), m);
}

Atom QNameClass::construct(int32_t argc, Atom* argv) {
    if (argc == 1 && QNameObject::fromAtom(core(), argv[1]) != nullptr) return argv[1];
    if (argc >= 2) {
        if (argv[1] == kUndefinedAtom) return fromName(argv[2])->toAtom();
        return fromNamespaceAndName(argv[1], argv[2])->toAtom();
    }
    return fromName(argc == 1 ? argv[1] : kUndefinedAtom)->toAtom();
}

Atom QNameClass::call(int32_t argc, Atom* argv) { return construct(argc, argv); }
