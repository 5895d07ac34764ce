#pragma once

#include <string>

class CoreFileSystem;

// Trust entries and queried paths in one normal form. Case is kept: the file systems here are
// case-sensitive.
// False when the text cannot be made a path (or a file URL decodes to a NUL byte).
bool NormalizeTrustPath(CoreFileSystem& fs, const std::string& text, std::string* normalized);
// P is trusted by E when it is E or lies in the folder E.
bool TrustEntryMatches(const std::string& entry, const std::string& path);
// Whether an author file turns the author prompt on (true), off (false).
bool AuthorFileWantsAuthorPrompt(const std::string& bytes);
// The entries of a trust file's text, comments and blanks removed, in file order.
template <typename F>
void ForEachTrustEntry(const std::string& text, F&& f);

#include "core/Security/TrustPaths.inl"
