#pragma once

#include <cstdint>

class ActionInterpreter;
struct NativeCallInfo;

// Class 300: the runtime's XML tokenizer for script-side XML code. (text, tokens, ignoreWhite)
// stores one plain object per token in tokens under "0", "1", ... with "type", "value", "empty"
// and "attrs"; the result is 0 when the text was read to its end, else the tokenizer's negative
// status. Any other argument count leaves the result undefined.
constexpr uint32_t kNativeXMLTokenizerClass = 300;
void XMLTokenizerDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
