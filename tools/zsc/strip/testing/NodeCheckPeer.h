#pragma once

// The peer of the compiler's benchmarks: Node checking a program's stripped form
// (`node --check`), less the time Node takes to check an empty file, so that its start does not
// count.

#include <filesystem>
#include <string>

class NodeCheckPeer {
public:
    // Strips `source` into `folder` (made when missing), beside an empty file.
    NodeCheckPeer(const std::string& source, const std::filesystem::path& folder);
    // Seconds for one check, or a negative number when Node failed.
    double checkSeconds() const;

private:
    std::filesystem::path m_program, m_empty;
};
