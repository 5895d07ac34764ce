#pragma once

// Prints a parsed program as plain JavaScript: annotations dropped, typed declarations without
// a value given the value their type starts with, so that both readings print alike. Library
// extensions (packages, namespaces, metadata, is/as, typed catch, vectors, .@name) have no
// JavaScript form; each is reported to the diagnostics and the text is then unusable. Interfaces
// only type their implementers, so they and `implements` lists are dropped.
//
// kEs5 prints for engines without classes and the later syntax: a class becomes its constructor
// function (its instance fields set first, as the script language sets them before any
// constructor body; a missing super call made first after them, a missing constructor handing
// its arguments to the base's), methods on the prototype,
// accessors by Object.defineProperty, statics on the constructor, `super(...)` and
// `super.m(...)` as calls of the base's constructor and prototype methods. What ES5 has no form
// for (rest and default parameters, const, other uses of super, a class extending one the
// program does not define) is refused. Unlike a class's methods, prototype methods are enumerable.

#include "zsc/lang/Ast.h"

#include <string>

// The one line a stripped program needs in Node for the script side's print(...).
inline constexpr const char* kNodePrintPrelude =
    "const print = (...args) => console.log(args.map(String).join(\" \"));\n";

enum class JsDialect { kEs2015, kEs5 };

std::string stripToJavaScript(const Node& program, Diagnostics& diags, JsDialect dialect = JsDialect::kEs2015);
