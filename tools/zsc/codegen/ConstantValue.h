#pragma once

// Literal values: numbers as written in source, and the constants a parameter default or a slot
// may hold in a method record.

#include "zsc/abc/AbcBuilder.h"
#include "zsc/lang/Ast.h"

#include <optional>
#include <string>

// Decimal, exponent and 0x forms; nullopt for text that is no number.
std::optional<double> parseNumberLiteral(const std::string& text);
// True for a value an int holds exactly (not -0).
bool isInt32Value(double value);
// The pool constant of a literal (possibly signed) or of undefined, NaN and Infinity; nullopt
// for any other expression.
std::optional<AbcValue> constantValue(AbcBuilder& abc, const Node& n);
// The value a constant slot of `type` can hold in its trait, so that no code sets it: a constant
// whose kind the type keeps as it is; nullopt otherwise (the initialiser then runs as code).
std::optional<AbcValue> slotConstant(AbcBuilder& abc, const Node* type, const Node* initialiser);
