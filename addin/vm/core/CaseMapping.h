#pragma once
// Simple (one-to-one) case mapping of one UTF-16 unit, with the rows of an early Unicode version.

char16_t unicodeToUpperCase(char16_t c);
char16_t unicodeToLowerCase(char16_t c);
