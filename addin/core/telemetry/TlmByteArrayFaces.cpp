#include "core/telemetry/TlmByteArrayFaces.h"

uint32_t TlmByteArrayReader::ReadBytes(uint8_t* destination, uint32_t count) {
    if (count > m_bytes->Available()) return 0;
    return m_bytes->Read(destination, count);
}

void TlmByteArrayReader::Restart() {
    ForgetPeek();
    ClearError();
}
