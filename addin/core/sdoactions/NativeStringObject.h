#pragma once

#include <cstdint>
#include <string>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Method ids of the String class (native class 251).
constexpr int32_t kStringConstructor = 0;

// Converts object arguments to the strings and numbers the method takes, in place, before it runs:
// their toString and valueOf run there and never inside the method.
void StringPrepareArguments(ActionInterpreter* interp, NativeCallInfo* call);
void StringDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
void InstallStringMethods(ActionInterpreter* interp, ScriptObject* constructor, ScriptObject* prototype);

// UTF-16 views of the engine's UTF-8 strings.
std::u16string ToUtf16(const std::string& s);
std::string FromUtf16(const std::u16string& s);
int32_t StringLength16(const std::string& s);
// count < 0: to the end.
std::string StringExtract16(const std::string& s, int32_t index, int32_t count);
int32_t FirstCharCode(const std::string& s);
std::string CharFromCode(uint32_t code);
