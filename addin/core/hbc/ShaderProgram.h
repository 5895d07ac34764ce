#pragma once

#include <cstdint>

#include "core/ssmir/ShaderInterpreter.h"

class ByteArrayShaderReader;

// The snapshot of a shader that the interpreter runs: the translated program with the current
// parameter values, and copies of the pixels of up to fifteen inputs. Reference-counted, starting
// at 0; immutable once made, so several interpreter threads may read it.
class ShaderProgram {
public:
    // Fills the parameter values into the reader's program, then copies it and the inputs. Null
    // with the script error in error (2004, 2015, 1000, or 2030 for a byte array too short) when
    // it cannot be made; a null reader gives an empty program.
    static ShaderProgram* Create(ByteArrayShaderReader* reader, uint8_t flag, int* error);
    virtual ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // A new program (count 0) with its own records, table and pixel copies.
    ShaderProgram* Clone() const;
    void AddRef() { ++m_refCount; }
    void Release() {
        if (--m_refCount <= 0) delete this;
    }

    uint32_t RecordCount() const { return m_recordCount; }
    const SsmirInstruction* Records() const { return m_records; }
    // 16 entries; entry i + 1 is input i, entry 0 is left for the output.
    const ShaderInputDesc* Inputs() const { return m_inputs; }

private:
    ShaderProgram();
    int Build(ByteArrayShaderReader* reader, uint8_t flag);

    int32_t m_refCount = 0;
    uint32_t m_recordCount = 0;
    SsmirInstruction* m_records = nullptr;
    ShaderInputDesc* m_inputs = nullptr;
};
