#pragma once
// For the lifetime of the scope, errors that the VM's natives throw by builtin class come out as
// the integer atom class index x 10000 + id, so that a test reads both from one number.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/BuiltinErrors.h"
#include "vm/core/ZvmCore.h"

inline int64_t errorCode(int32_t classIndex, int32_t id) { return int64_t{classIndex} * 10000 + id; }

class ErrorCodesScope {
public:
    ErrorCodesScope() {
        setErrorClassResolver([](ZvmCore*, Toplevel*, int32_t index) -> ErrorClass* {
            return reinterpret_cast<ErrorClass*>(static_cast<intptr_t>(index));
        });
        ZvmCore::setErrorConstructor([](ErrorClass* errorClass, Atom, Atom id) -> Atom {
            return intToAtomFast(errorCode(static_cast<int32_t>(reinterpret_cast<intptr_t>(errorClass)),
                                           static_cast<int32_t>(atomToInt(id))));
        });
    }
    ~ErrorCodesScope() {
        setErrorClassResolver(nullptr);
        ZvmCore::setErrorConstructor(nullptr);
    }
    ErrorCodesScope(const ErrorCodesScope&) = delete;
    ErrorCodesScope& operator=(const ErrorCodesScope&) = delete;
};
