#pragma once

// The legacy script's text of a number (Infinity, -Infinity, NaN, integers directly, else up to
// 15 significant digits) as a new block from systemAlloc; the caller frees it.
char* NumberToString(double value);
