#include "core/groupcore/Groupspec.h"

#include "core/groupcore/GroupspecText.h"

int32_t checkGroupspec(std::string_view text) {
    if (!text.starts_with(kGroupspecPrefix)) return kGroupspecInvalid;
    const std::optional<std::vector<uint8_t>> decoded = decodeGroupspecHex(text.substr(kGroupspecPrefix.size()));
    if (!decoded) return kGroupspecInvalid;
    const std::vector<uint8_t>& bytes = *decoded;
    int32_t result = kGroupspecValid;
    size_t pos = 0;
    while (pos < bytes.size()) {
        uint64_t length = 0;
        if (!readGroupspecVlu(bytes, &pos, bytes.size(), &length) || length > bytes.size() - pos)
            return kGroupspecInvalid;
        // The marker: what follows are extras, which do not change the answer.
        if (length == 0) return result;
        const size_t end = pos + static_cast<size_t>(length);
        uint64_t type = 0;
        if (!readGroupspecVlu(bytes, &pos, end, &type)) return kGroupspecInvalid;
        if (type == kGroupspecOptionDisablePeerToPeer) result = kGroupspecPeerToPeerDisabled;
        pos = end;
    }
    return result;
}
