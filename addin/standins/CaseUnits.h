#pragma once

// Case mapping of one UTF-16 unit, as far as the core utilities need it: ASCII and Latin-1.
char16_t ToLowerCaseUnit(char16_t unit);
char16_t ToUpperCaseUnit(char16_t unit);
