#include "core/localconnection/LcMessageHeader.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/PlayerTrace.h"

namespace {

constexpr uint8_t kNumber = 0x00;
constexpr uint8_t kBoolean = 0x01;
constexpr uint8_t kString = 0x02;
constexpr uint8_t kLongString = 0x0C;
constexpr int32_t kLocalWithFile = 1;
constexpr size_t kMaxShortString = 0xFFFF;

// Reads the header's AMF0 values in order, never past the message's end.
class HeaderReader {
public:
    HeaderReader(const uint8_t* bytes, size_t length) : m_bytes(bytes), m_length(length) {}
    size_t position() const { return m_position; }
    bool Next(uint8_t* marker) const {
        if (m_position >= m_length) return false;
        *marker = m_bytes[m_position];
        return true;
    }
    bool IsString() const {
        uint8_t marker = 0;
        return Next(&marker) && (marker == kString || marker == kLongString);
    }
    bool Is(uint8_t wanted) const {
        uint8_t marker = 0;
        return Next(&marker) && marker == wanted;
    }
    bool ReadString(std::string* out) {
        uint8_t marker = 0;
        if (!Next(&marker)) return false;
        const size_t header = marker == kString ? 3 : marker == kLongString ? 5 : 0;
        if (header == 0 || m_length - m_position < header) return false;
        const uint8_t* p = m_bytes + m_position + 1;
        const uint64_t length = marker == kString
                                    ? (uint64_t{p[0]} << 8) | p[1]
                                    : (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3];
        if (length > m_length - m_position - header) return false;
        out->assign(reinterpret_cast<const char*>(m_bytes + m_position + header), static_cast<size_t>(length));
        m_position += header + static_cast<size_t>(length);
        return true;
    }
    bool ReadBoolean(bool* out) {
        if (!Is(kBoolean) || m_length - m_position < 2) return false;
        *out = m_bytes[m_position + 1] != 0;
        m_position += 2;
        return true;
    }
    bool ReadNumber(int32_t* out) {
        if (!Is(kNumber) || m_length - m_position < 9) return false;
        uint64_t bits = 0;
        for (int i = 1; i <= 8; ++i) bits = (bits << 8) | m_bytes[m_position + i];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        m_position += 9;
        // Truncated toward zero; values no 32-bit integer holds count as 0.
        if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0)
            *out = 0;
        else
            *out = static_cast<int32_t>(value);
        return true;
    }

private:
    const uint8_t* m_bytes;
    size_t m_length;
    size_t m_position = 0;
};

void PutString(std::vector<uint8_t>* out, const std::string& text) {
    if (text.size() > kMaxShortString) {
        out->push_back(kLongString);
        for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(text.size() >> shift));
    } else {
        out->push_back(kString);
        out->push_back(static_cast<uint8_t>(text.size() >> 8));
        out->push_back(static_cast<uint8_t>(text.size()));
    }
    out->insert(out->end(), text.begin(), text.end());
}

void PutBoolean(std::vector<uint8_t>* out, bool value) {
    out->push_back(kBoolean);
    out->push_back(value ? 1 : 0);
}

void PutNumber(std::vector<uint8_t>* out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out->push_back(kNumber);
    for (int shift = 56; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(bits >> shift));
}

// The header is another process's data: what it lacks is traced and the message refused.
size_t Refused(const char* what) {
    PlayerTrace("Warning: local connection message refused: %s\n", what);
    return 0;
}

}  // namespace

size_t ParseLcMessageHeader(const uint8_t* bytes, size_t length, LcMessageHeader* header) {
    *header = LcMessageHeader{};
    if (bytes == nullptr) return 0;
    HeaderReader in(bytes, length);
    if (!in.ReadString(&header->connectionName) || !in.ReadString(&header->domain)) return 0;
    if (in.IsString()) {
        header->version = 6;
    } else {
        if (!in.ReadBoolean(&header->exactDomain) || !in.ReadBoolean(&header->secure)) return 0;
        if (in.IsString()) {
            header->version = 7;
        } else {
            if (!in.ReadNumber(&header->senderSandbox) || !in.ReadNumber(&header->senderDwzVersion)) return 0;
            if (header->senderSandbox == kLocalWithFile && !in.ReadString(&header->senderLocalPath))
                return Refused("a local sender without its path");
            if (in.IsString()) {
                header->version = 8;
            } else {
                if (!in.ReadNumber(&header->objectEncoding)) return 0;
                header->version = 9;
            }
        }
    }
    if (!in.ReadString(&header->methodName)) return Refused("no method name");
    return in.position();
}

void WriteLcMessageHeader(int32_t foundListenerVersion, const LcMessageHeader& fields, std::vector<uint8_t>* out) {
    const int32_t version = foundListenerVersion <= 1 ? 6 : foundListenerVersion >= 4 ? 9 : foundListenerVersion + 5;
    PutString(out, fields.connectionName);
    PutString(out, fields.domain);
    if (version >= 7) {
        PutBoolean(out, fields.exactDomain);
        PutBoolean(out, fields.secure);
    }
    if (version >= 8) {
        PutNumber(out, fields.senderSandbox);
        PutNumber(out, fields.senderDwzVersion);
        if (fields.senderSandbox == kLocalWithFile) PutString(out, fields.senderLocalPath);
    }
    if (version >= 9) PutNumber(out, fields.objectEncoding);
    PutString(out, fields.methodName);
}
