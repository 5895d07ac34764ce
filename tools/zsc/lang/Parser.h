#pragma once

// Parses a whole source file into a kProgram tree. Every error goes to the diagnostics with its
// position; the parser then resynchronises at the next statement, so one run reports several
// errors. The tree is returned even when there were errors, but only an error-free tree is fit
// for the later passes.

#include "zsc/lang/Ast.h"

#include <string_view>

// Deeper nesting of statements, expressions or types is refused, so that no input can exhaust
// the stack.
inline constexpr int kMaxNestingDepth = 200;

NodePtr parseProgram(std::string_view source, Diagnostics& diags);

// Whether a definition's attribute is one of the language's words (public ... native); any other
// attribute names a namespace.
bool isAttributeWord(std::string_view word);
