#pragma once
// The builtin type codes a type record carries; 0 stands for no declared type (any).

#include <cstdint>

enum BuiltinType : uint8_t {
    kBuiltinAny = 0,
    kBuiltinArray = 1,
    kBuiltinBoolean = 2,
    kBuiltinClass = 3,
    kBuiltinDate = 4,
    kBuiltinError = 5,
    kBuiltinFunction = 6,
    kBuiltinInt = 7,
    kBuiltinMath = 8,
    kBuiltinMethodClosure = 9,
    kBuiltinNamespace = 10,
    kBuiltinNull = 11,
    kBuiltinNumber = 12,
    kBuiltinObject = 13,
    kBuiltinQName = 14,
    kBuiltinRegExp = 15,
    kBuiltinString = 16,
    kBuiltinUint = 17,
    kBuiltinVector = 18,
    kBuiltinVectorDouble = 19,
    kBuiltinVectorInt = 20,
    kBuiltinVectorObject = 21,
    kBuiltinVectorUint = 22,
    kBuiltinVoid = 23,
    kBuiltinXMLList = 24,
    kBuiltinXML = 25,
    kBuiltinOther = 26,
};
