#pragma once

// The one decoder of instruction operands. Every read is bounded by the end of the code: a
// method body is outside input until it is verified, and its last instruction may be cut short.

#include <cstdint>

// A u30 operand: 1 to 5 bytes, 7 bits each, least significant first; bit 7 of the first four says
// another byte follows; a fifth byte contributes all its bits from bit 28 up (modulo 2^32).
// False, with *pc unchanged, when the value runs to `end`.
bool readU30(const uint8_t** pc, const uint8_t* end, uint32_t* value);

// An s24 operand: three bytes, little-endian, sign-extended from bit 23.
bool readS24(const uint8_t** pc, const uint8_t* end, int32_t* value);

// Decodes the instruction at *pc and advances *pc past its opcode and operands. The byte that
// follows the opcode goes to imm8 when the code has one; u30 operands go to imm30 and imm30b, a
// branch offset to imm24; outputs that do not apply are left unchanged. pushbyte's byte and
// debug's kind byte are in imm8; debug's name index is imm30, its register byte imm30b, and its
// trailing u30 is skipped. lookupswitch yields its default offset (imm24) and case count
// (imm30b); its case offsets follow *pc. A byte that is not an instruction advances by one.
// An instruction that does not end before `end` is truncated: false, nothing written, *pc
// unchanged.
bool readInstructionOperands(const uint8_t** pc, const uint8_t* end, uint32_t* imm30, int32_t* imm24, uint32_t* imm30b,
                             uint8_t* imm8);

// Advances *pc past one whole instruction, lookupswitch case offsets included; false, *pc
// unchanged, when it is truncated.
bool skipInstruction(const uint8_t** pc, const uint8_t* end);
