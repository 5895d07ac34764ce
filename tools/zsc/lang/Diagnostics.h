#pragma once

// Compiler messages with the place they refer to, collected in source order.

#include <cstddef>
#include <string>
#include <vector>

// After this many errors the rest of a file is skipped (the parser) or its errors go unreported
// (the lexer), so that no input makes a flood of messages.
inline constexpr size_t kMaxErrors = 50;

struct SourcePos {
    int line = 1;    // 1-based
    int column = 1;  // 1-based, in bytes
};

struct Diagnostic {
    std::string file;
    SourcePos pos;
    std::string message;

    // "file:line:column: error: message"
    std::string format() const;
};

class Diagnostics {
public:
    explicit Diagnostics(std::string file) : file_(std::move(file)) {}

    void error(SourcePos pos, std::string message);
    const std::vector<Diagnostic>& all() const { return list_; }
    bool empty() const { return list_.empty(); }
    const std::string& file() const { return file_; }
    // One line per diagnostic.
    std::string format() const;

private:
    std::string file_;
    std::vector<Diagnostic> list_;
};
