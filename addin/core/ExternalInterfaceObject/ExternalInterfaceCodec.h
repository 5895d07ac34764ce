#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ExternalInterfaceObject/ExternalValue.h"

// The texts that carry calls between a movie and its host: the XML value forms, the invoke
// request, the JavaScript texts of a call and the string literals. The host's texts are outside
// input: they are read with bounded nesting, and names from either side are escaped or refused.
namespace ExternalInterfaceCodec {

// Elements nested deeper than this in a host's reply are refused.
constexpr int kMaxNesting = 64;
// The first content version whose string literals are JSON strings.
constexpr int32_t kFirstJsonQuotingVersion = 25;

// "&", "<", ">", the double quote and the apostrophe as entities, in that order.
std::string EscapeXml(const std::string& text);
// The legacy engine's reverse: the five entities back into characters, any other "&" kept.
std::string UnescapeXml(const std::string& text);
std::string ToXml(const ExternalValue& value, bool marshallExceptions);
// "<invoke name=... returntype="xml"><arguments>...</arguments></invoke>", the name escaped.
std::string InvokeRequest(const std::string& functionName,
                          const std::vector<std::shared_ptr<ExternalValue>>& arguments);

struct Invocation {
    std::string name;
    std::string returnType;
    std::vector<std::shared_ptr<ExternalValue>> arguments;
};
// A host's reply (one value element) into a value; false when the text is no well-formed value
// (undefined for unknown elements, as the script does). An "exception" element with
// `marshallExceptions` gives a value of kind kException.
bool ParseValue(const std::string& xml, bool marshallExceptions, std::shared_ptr<ExternalValue>* value);
// A host's call into the movie.
bool ParseInvocation(const std::string& xml, bool marshallExceptions, Invocation* invocation);

// A JavaScript string literal of a UTF-8 text: the JSON form from content version 25, the legacy
// form (line feed, carriage return and double quote escaped) before.
std::string QuotedString(const std::string& text, int32_t dwzVersion);
// The legacy native: line feed, carriage return and double quote escaped, no quotes around.
std::string JsQuoteString(const std::string& text);
// A value as a JavaScript expression; object property names are written as string literals.
std::string ToJs(const ExternalValue& value, bool marshallExceptions, int32_t dwzVersion);

// Function names that may go into a JavaScript text: identifiers joined by ".".
bool IsValidFunctionName(const std::string& name);
// The text that calls a host function and returns its result in the XML value form. Empty when
// the name is not a valid function name.
std::string CallScript(const std::string& functionName, const std::vector<std::shared_ptr<ExternalValue>>& arguments,
                       const char* objectId, bool setReturnValue, bool marshallExceptions, int32_t dwzVersion);

// The script a host page gets once, before the first call: the page's functions that write its
// replies in the value forms above (__zorvel__toXML and its helpers).
const char* SupportScript();

}  // namespace ExternalInterfaceCodec
