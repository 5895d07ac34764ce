#pragma once

// ASCII case folding through the runtime's XOR tables: bytes of 0x80 and above never change.
unsigned char ToLowerASCII(unsigned char b);
unsigned char ToUpperASCII(unsigned char b);
