#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;
class RequestHeaderPolicy;
class SObject;
class ScriptThread;

// Whether script may send a request header of this name. The name is checked as sent: every "_"
// becomes "-" (written to sentName when given). Names with controls, spaces, ":", DEL or bytes
// above 127 are refused. Then the caller's policy, when given, decides alone; without one "Sec-"
// names and the headers the player sets itself are refused.
bool IsAllowedRequestHeader(const std::string& name, const RequestHeaderPolicy* policy = nullptr,
                            std::string* sentName = nullptr);

// The header text of a request: the content type (the form type unless a printable one is given,
// or a "Content-Type" pair's value), then CR LF "name: value" for each accepted pair of the list
// (alternating names and values; null: none), later pairs first, a repeated name (any case)
// replacing the earlier value. Bad pairs are dropped; with refused set (requests of the script
// VM) the first bad name or value ends the operation with no text and is written there.
// Names are checked under the caller's policy (null: none).
std::optional<std::string> BuildRequestHeaders(ActionInterpreter* in, const std::string& contentType,
                                               ScriptObject* headerList, std::string* refused = nullptr,
                                               const RequestHeaderPolicy* policy = nullptr);

// The display object an argument names: a target path from the timeline, or a clip reference.
SObject* ResolveClipArg(ActionInterpreter* in, ScriptThread* timeline, ScriptAtom argument);
// Replaces a target path in the slot by the clip's reference, or by null when it names none.
void ResolveClipPathArg(ActionInterpreter* in, ScriptThread* timeline, ScriptAtom* slot);
// Blend modes by number: 0 "opaque" to 14 "hardlight"; null for 15 and above.
const char* LegacyBlendModeName(int32_t index);
// A blend mode from an argument: null and undefined are 1, numbers their low 8 bits when 1 to
// 15, texts one of the names; false (out unchanged) for anything else.
bool ParseLegacyBlendMode(ActionInterpreter* in, ScriptAtom argument, int32_t* out);
// Removes trailing spaces, tabs, carriage returns and line feeds.
void TrimTrailingWhitespace(std::string* text);
