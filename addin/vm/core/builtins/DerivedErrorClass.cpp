#include "vm/core/builtins/DerivedErrorClass.h"

#define QUENTH_DERIVED_ERROR_CREATE(Name)                                                                              \
    ClassClosure* Name::create(VTable* cvtable) { return createNative<Name>(cvtable); }

QUENTH_DERIVED_ERROR_CREATE(ArgumentErrorClass)
QUENTH_DERIVED_ERROR_CREATE(DefinitionErrorClass)
QUENTH_DERIVED_ERROR_CREATE(EvalErrorClass)
QUENTH_DERIVED_ERROR_CREATE(RangeErrorClass)
QUENTH_DERIVED_ERROR_CREATE(ReferenceErrorClass)
QUENTH_DERIVED_ERROR_CREATE(SecurityErrorClass)
QUENTH_DERIVED_ERROR_CREATE(SyntaxErrorClass)
QUENTH_DERIVED_ERROR_CREATE(TypeErrorClass)
QUENTH_DERIVED_ERROR_CREATE(UninitializedErrorClass)
QUENTH_DERIVED_ERROR_CREATE(URIErrorClass)
QUENTH_DERIVED_ERROR_CREATE(VerifyErrorClass)
