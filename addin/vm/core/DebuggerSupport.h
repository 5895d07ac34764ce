#pragma once
// What the engine keeps for a debugger: whether compiled code records the native address of each
// source line and file change. Off until a debugger asks; compilations read it when they start.

class DebuggerSupport {
public:
    bool recordsLines() const { return m_recordLines; }
    void setRecordsLines(bool on) { m_recordLines = on; }

private:
    bool m_recordLines = false;
};
