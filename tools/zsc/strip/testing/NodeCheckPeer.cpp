#include "zsc/strip/testing/NodeCheckPeer.h"

#include "benchreport/CommandTimer.h"
#include "zsc/lang/Parser.h"
#include "zsc/strip/JsPrinter.h"

#include <algorithm>
#include <fstream>

namespace {
constexpr const char* kNode = "/usr/bin/node";
}

NodeCheckPeer::NodeCheckPeer(const std::string& source, const std::filesystem::path& folder)
    : m_program(folder / "program.js"), m_empty(folder / "empty.js") {
    std::filesystem::create_directories(folder);
    Diagnostics diags("bench.zs");
    NodePtr tree = parseProgram(source, diags);
    std::ofstream(m_program) << kNodePrintPrelude << stripToJavaScript(*tree, diags);
    std::ofstream(m_empty) << "";
}

double NodeCheckPeer::checkSeconds() const {
    double whole = benchreport::secondsToRun({kNode, "--check", m_program.string()});
    double empty = benchreport::secondsToRun({kNode, "--check", m_empty.string()});
    if (whole < 0 || empty < 0) return -1;
    return std::max(whole - empty, 1e-9);
}
