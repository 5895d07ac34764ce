#include "vm/core/NamespaceClass.h"

#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"

namespace {
constexpr uint32_t kPublic = static_cast<uint32_t>(NamespaceKind::Public);
}  // namespace

NamespaceClass::NamespaceClass(VTable* cvtable) : ClassClosure(cvtable) {
    toplevel()->setNamespaceClass(this);
    createPrototypeObject();
}

ClassClosure* NamespaceClass::create(VTable* cvtable) { return ClassClosure::createNative<NamespaceClass>(cvtable); }

Atom NamespaceClass::construct(int32_t argc, Atom* argv) {
    ZvmCore* c = core();
    if (argc <= 0) return c->newNamespaceFromUri(c->emptyString()->toAtom(), kPublic)->atom();
    if (argc == 1) return c->newNamespaceFromUri(argv[1], kPublic)->atom();
    Namespace* ns = c->newNamespaceFromPrefixAndUri(argv[1], argv[2], kPublic);
    if (ns == nullptr) toplevel()->throwTypeError(kPrefixWithoutUriError, c->string(argv[1]));
    return ns->atom();
}

Atom NamespaceClass::call(int32_t argc, Atom* argv) {
    if (argc == 1 && atomKind(argv[1]) == kNamespaceType && !atomIsNull(argv[1])) return argv[1];
    return construct(argc, argv);
}
