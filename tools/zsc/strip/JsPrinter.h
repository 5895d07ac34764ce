#pragma once

// Prints a parsed program as plain JavaScript: annotations dropped, typed declarations without
// a value given the value their type starts with, so that both readings print alike. Library
// extensions (packages, namespaces, interfaces, metadata, is/as, typed catch, vectors, .@name)
// have no JavaScript form; each is reported to the diagnostics and the text is then unusable.

#include "zsc/lang/Ast.h"

#include <string>

// The one line a stripped program needs in Node for the script side's print(...).
inline constexpr const char* kNodePrintPrelude =
    "const print = (...args) => console.log(args.map(String).join(\" \"));\n";

std::string stripToJavaScript(const Node& program, Diagnostics& diags);
