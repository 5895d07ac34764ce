#pragma once

// Splits source text into tokens. Errors go to the diagnostics; the lexer skips the offending
// character and goes on, so every input ends in a kEnd token.

#include "zsc/lang/Token.h"

#include <string_view>
#include <vector>

std::vector<Token> tokenize(std::string_view source, Diagnostics& diags);
