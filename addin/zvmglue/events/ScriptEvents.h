#pragma once
// Events that natives build and dispatch on their script objects: the event made from its player
// class with the constructor's arguments, then the target dispatcher's dispatch. Both can throw a
// script error; callers outside script run them inside PlayerZvmCore::Guarded.

#include <cstdint>

#include "vm/core/Atom.h"

class PlayerZvmCore;
class ZvmObject;

// An event of the player class classId made with args (type first), dispatched on target.
void DispatchScriptEvent(PlayerZvmCore* host, ZvmObject* target, uint32_t classId, int32_t argc, const Atom* args);
// An ErrorEvent-family event (classId) of the type with an empty text and the error id.
void DispatchErrorEvent(PlayerZvmCore* host, ZvmObject* target, uint32_t classId, const char* type, const char* text,
                        int32_t errorId);
