#pragma once
// The class objects of the core's eleven error classes (ArgumentError to VerifyError): each
// makes ErrorObjects with the message of an id and throws them as Error does, and a call
// constructs (TypeError("m") is a new TypeError), the one rule all eleven share.

#include "vm/core/builtins/ErrorClass.h"

class DerivedErrorClass : public ErrorClass {
public:
    explicit DerivedErrorClass(VTable* cvtable) : ErrorClass(cvtable, false) {}
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }
};

#define QUENTH_DERIVED_ERROR_CLASS(Name)                                                                               \
    class Name : public DerivedErrorClass {                                                                            \
    public:                                                                                                            \
        explicit Name(VTable* cvtable) : DerivedErrorClass(cvtable) {}                                                 \
        static ClassClosure* create(VTable* cvtable);                                                                  \
    };

QUENTH_DERIVED_ERROR_CLASS(ArgumentErrorClass)
QUENTH_DERIVED_ERROR_CLASS(DefinitionErrorClass)
QUENTH_DERIVED_ERROR_CLASS(EvalErrorClass)
QUENTH_DERIVED_ERROR_CLASS(RangeErrorClass)
QUENTH_DERIVED_ERROR_CLASS(ReferenceErrorClass)
QUENTH_DERIVED_ERROR_CLASS(SecurityErrorClass)
QUENTH_DERIVED_ERROR_CLASS(SyntaxErrorClass)
QUENTH_DERIVED_ERROR_CLASS(TypeErrorClass)
QUENTH_DERIVED_ERROR_CLASS(UninitializedErrorClass)
QUENTH_DERIVED_ERROR_CLASS(URIErrorClass)
QUENTH_DERIVED_ERROR_CLASS(VerifyErrorClass)

#undef QUENTH_DERIVED_ERROR_CLASS
