#pragma once
// The texts the add-in is handed to open: a "quenthpro:" link of the URL scheme turned into the
// movie URL it names, and a document text turned into a local path.
#include <string>

// Every "quenthpro:" deleted; with "dwzUrl=", the text from its first occurrence with every
// "dwzUrl=" deleted and percent escapes removed (UTF-8); "shell.dwz" becomes "shell_sgn.dwz".
std::string MovieUrlOfSchemeLink(const std::string& link);
// Percent escapes removed; a "%" not followed by two hex digits stays as it is.
std::string RemovePercentEscapes(const std::string& text);
// Every occurrence of `from` in `text` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);
// The local file a document text names: a "file://" URL's path (escapes removed, without its
// query and fragment) or a path itself; empty for a URL of another scheme.
std::string LocalPathOfDocument(const std::string& document);
// A "file://" URL's query with its "?" (the movie's parameters); empty without one, or for a path.
std::string QueryOfDocument(const std::string& document);
