#pragma once
// The process's one host side of the text library, and what the script classes ask of it.

#include <cstdint>
#include <string>

class SkelvSupport;

// Made on first use (safely when several player threads get there first) and kept for the process.
SkelvSupport& GetTextSupport();
// Releases the process's support (its fonts with it); the next use makes a new one. Called while
// the VM's heap still lives, by the owner of the process's teardown.
void DestroyTextSupport();
// Counts the supports made so far: what a text store made under one support must not hand back to
// another (its fonts and host callbacks went with it).
uint64_t TextSupportGeneration();

// Whether the text library can open an installed font of this name and style; the stream is
// released again at once.
bool CanOpenSystemFont(const std::u16string& name, bool bold, bool italic);
