#include "rtmfp/Certificate.h"

#include "rtmfp/CryptoAdapter.h"
#include "rtmfp/Instance.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/Session.h"
#include "rtmfp/Sha256Context.h"

namespace {
// One option of a list: its value, and where the next option starts. False when malformed.
struct Option {
    bool marker = false;
    uint64_t type = 0;
    uint32_t value = 0;  // offset of the value
    uint32_t valueLength = 0;
    uint32_t next = 0;
};

bool readOption(const uint8_t* bytes, uint32_t length, uint32_t at, Option* option) {
    const uint8_t* end = bytes + length;
    uint32_t optionLength = 0;
    const uint32_t n = decodeVluLength(bytes + at, &optionLength, end);
    if (n == 0) return false;
    option->marker = optionLength == 0;
    option->next = at + n + optionLength;
    if (option->marker) return true;
    const uint32_t typeBytes = decodeVlu(bytes + at + n, &option->type, bytes + option->next);
    if (typeBytes == 0) return false;
    option->value = at + n + typeBytes;
    option->valueLength = option->next - option->value;
    return true;
}

RtmfpBuffer* textWithNul(const uint8_t* bytes, uint32_t length) {
    auto* text = new RtmfpBuffer(bytes, length);
    const uint8_t nul = 0;
    if (!text->append(&nul, 1)) {
        text->release();
        return nullptr;
    }
    return text;
}
}  // namespace

Certificate::~Certificate() { RtmfpObject::releaseIfAny(m_hostname); }

void Certificate::reset() {
    m_bytes.setLength(0);
    m_canonicalLength = 0;
    RtmfpObject::releaseIfAny(m_hostname);
    m_hostname = nullptr;
    for (int i = 0; i < 3; ++i) m_keyOffset[i] = m_keyLength[i] = 0;
    m_flags = 0;
}

int Certificate::groupIndex(uint64_t group) {
    switch (group) {
    case 2: return 0;
    case 5: return 1;
    case 14: return 2;
    default: return -1;
    }
}

bool Certificate::parse(const uint8_t* bytes, uint32_t length) {
    reset();
    if (bytes == nullptr && length != 0) return false;
    if (length != 0 && !m_bytes.append(bytes, length)) return false;
    const uint8_t* data = m_bytes.data();
    m_canonicalLength = length;
    for (uint32_t at = 0; at < length;) {
        Option option;
        if (!readOption(data, length, at, &option)) return false;
        if (option.marker) {
            m_canonicalLength = at;
            break;
        }
        const uint8_t* value = data + option.value;
        const uint8_t* valueEnd = value + option.valueLength;
        uint64_t group = 0;
        switch (option.type) {
        case kOptionHostname:
            RtmfpObject::releaseIfAny(m_hostname);
            m_hostname = textWithNul(value, option.valueLength);
            break;
        case kOptionAcceptsAncillary: m_flags |= kAncillary; break;
        case kOptionEphemeralGroup:
            if (decodeVlu(value, &group, valueEnd) == 0) return false;
            if (groupIndex(group) >= 0) m_flags |= 4u << groupIndex(group);
            break;
        case kOptionStaticKey: {
            const uint32_t n = decodeVlu(value, &group, valueEnd);
            if (n == 0) return false;
            m_flags |= kStatic;
            const int index = groupIndex(group);
            if (index >= 0) {
                m_flags |= 4u << index;
                m_keyOffset[index] = option.value + n;
                m_keyLength[index] = option.valueLength - n;
            }
            break;
        }
        default: break;
        }
        at = option.next;
    }
    return true;
}

bool Certificate::supportsGroup(int32_t group) const {
    const int index = groupIndex(static_cast<uint64_t>(group));
    if (index < 0) return false;
    if (hasStaticKey()) return m_keyLength[index] > 0;
    return (m_flags & (4u << index)) != 0;
}

const uint8_t* Certificate::staticKey(int32_t group, uint32_t* length) const {
    const int index = groupIndex(static_cast<uint64_t>(group));
    if (index < 0 || m_keyLength[index] == 0) return nullptr;
    if (length != nullptr) *length = m_keyLength[index];
    return m_bytes.data() + m_keyOffset[index];
}

EndpointDiscriminator::~EndpointDiscriminator() { clear(); }

void EndpointDiscriminator::drop(RtmfpBuffer*& field) {
    RtmfpObject::releaseIfAny(field);
    field = nullptr;
}

void EndpointDiscriminator::clear() {
    drop(m_peerId);
    drop(m_peerIdHex);
    drop(m_hostname);
    drop(m_ancillary);
}

bool EndpointDiscriminator::setPeerIdHex(const char* text) {
    drop(m_peerId);
    drop(m_peerIdHex);
    if (text == nullptr) return true;
    auto* id = new RtmfpBuffer();
    if (!id->appendHex(text)) {
        id->release();
        return false;
    }
    m_peerId = id;
    return true;
}

bool EndpointDiscriminator::setPeerId(const uint8_t* bytes, uint32_t length) {
    drop(m_peerId);
    drop(m_peerIdHex);
    if (bytes == nullptr) return true;
    m_peerId = new RtmfpBuffer(bytes, length);
    return true;
}

bool EndpointDiscriminator::setAncillaryData(const uint8_t* bytes, uint32_t length) {
    drop(m_ancillary);
    if (bytes == nullptr && length != 0) return false;
    if (bytes == nullptr) return true;
    m_ancillary = new RtmfpBuffer(bytes, length);
    return true;
}

bool EndpointDiscriminator::setFromCertificate(const Certificate* certificate) {
    clear();
    if (certificate == nullptr) return false;
    uint8_t digest[Sha256Context::kDigestBytes];
    if (!sha256Digest(certificate->bytes().data(), certificate->canonicalLength(), digest)) return false;
    m_peerId = new RtmfpBuffer(digest, sizeof(digest));
    if (certificate->acceptsAncillaryData()) m_ancillary = new RtmfpBuffer();
    if (certificate->hostname() != nullptr) {
        m_hostname = new RtmfpBuffer(certificate->hostname()->data(), certificate->hostname()->length());
    }
    return true;
}

bool EndpointDiscriminator::setFromSession(const Session* session) {
    const Certificate* far = session != nullptr ? session->farCertificate() : nullptr;
    if (far == nullptr || session->instance() == nullptr || session->instance()->crypto() == nullptr) {
        clear();
        return false;
    }
    // The adapter decides what the certificate says; it gets its copy back.
    CryptoAdapter* adapter = session->instance()->crypto();
    Certificate* certificate = adapter->certificateOf(&far->bytes());
    const bool ok = setFromCertificate(certificate);
    adapter->releaseCertificate(certificate);
    return ok;
}

bool EndpointDiscriminator::parse(const uint8_t* bytes, uint32_t length) {
    clear();
    if (bytes == nullptr && length != 0) return false;
    for (uint32_t at = 0; at < length;) {
        Option option;
        if (!readOption(bytes, length, at, &option)) {
            clear();
            return false;
        }
        const uint8_t* value = bytes + option.value;
        if (!option.marker) {
            switch (option.type) {
            case kOptionPeerId: setPeerId(value, option.valueLength); break;
            case kOptionAncillaryData:
                drop(m_ancillary);
                m_ancillary = new RtmfpBuffer(value, option.valueLength);
                break;
            case kOptionRequiredHostname:
                drop(m_hostname);
                m_hostname = textWithNul(value, option.valueLength);
                break;
            default: break;
            }
        }
        at = option.next;
    }
    return true;
}

const char* EndpointDiscriminator::peerIdHex() {
    if (m_peerId == nullptr) return nullptr;
    if (m_peerIdHex == nullptr) {
        auto* text = new RtmfpBuffer();
        const uint8_t nul = 0;
        if (!text->appendHexTextOf(m_peerId) || !text->append(&nul, 1)) {
            text->release();
            return nullptr;
        }
        m_peerIdHex = text;
    }
    return reinterpret_cast<const char*>(m_peerIdHex->data());
}

bool EndpointDiscriminator::encode(RtmfpBuffer* out) const {
    if (out == nullptr) return false;
    const uint32_t old = out->length();
    bool ok = true;
    if (m_peerId != nullptr) ok = appendOption(kOptionPeerId, m_peerId->data(), m_peerId->length(), out);
    if (ok && m_hostname != nullptr) {
        ok = appendOption(kOptionRequiredHostname, m_hostname->data(), m_hostname->length() - 1, out);
    }
    if (ok && m_ancillary != nullptr) {
        ok = appendOption(kOptionAncillaryData, m_ancillary->data(), m_ancillary->length(), out);
    }
    if (!ok) out->setLength(old);
    return ok;
}
