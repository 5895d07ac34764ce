#pragma once
// Errors found where no toplevel can report them (the builtin library, tables rebuilt from data
// validated before) stop the process. The handler is process-wide so that tests and fuzz targets
// can jump back instead; a handler that returns still ends the process.

#include <cstdint>

// Ids of the errors of malformed ABC data.
enum AbcErrorId : int32_t {
    kAmbiguousBindingError = 1008,  // ReferenceError
    kClassNotFoundError = 1014,     // VerifyError
    kIllegalVoidTypeError = 1022,
    kCpoolIndexRangeError = 1032,
    kCpoolEntryWrongTypeError = 1033,
    kIllegalDefaultValueError = 1102,
    kDefaultValueWithoutTypeError = 1107,
    // Refusals of the ABC loader.
    kMethodIndexError = 1027,
    kInvalidAbcVersionError = 1042,
    kEmptyBodyError = 1043,
    kMethodAbsentError = 1046,
    kIllegalTraitKindError = 1045,
    kIllegalOverrideError = 1053,
    kSlotInInterfaceError = 1057,
    kClassNotYetDefinedError = 1059,
    kClassIndexError = 1060,
    kNativeBodyError = 1067,
    kInitialiserTakenError = 1071,
    kNativeMissingError = 1079,
    kNamespaceMissingError = 1080,
    kFinalBaseError = 1103,
    kCorruptAbcError = 1107,
    kInterfaceBaseError = 1110,
    kNotInterfaceError = 1111,
    kSecondBodyError = 1121,
    kInterfaceBodyError = 1122,
};

using FatalVmErrorHandler = void (*)(int32_t errorId);

// Returns the handler it replaces; null restores the default, which prints the id and aborts.
FatalVmErrorHandler setFatalVmErrorHandler(FatalVmErrorHandler handler);
[[noreturn]] void fatalVmError(int32_t errorId);
