#pragma once

#include "vm/core/ClassClosure.h"

// The class object of Namespace: what it constructs is a namespace atom, not an object.
class NamespaceClass : public ClassClosure {
public:
    // Error #1098: a namespace with a prefix needs a URI.
    static constexpr int32_t kPrefixWithoutUriError = 1098;

    explicit NamespaceClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    // () the public namespace of the empty URI; (value) the namespace of a Namespace, a QName or
    // a URI text; (prefix, uri) that pair.
    Atom construct(int32_t argc, Atom* argv) override;
    // Namespace(ns) is ns itself; any other call constructs.
    Atom call(int32_t argc, Atom* argv) override;
};
