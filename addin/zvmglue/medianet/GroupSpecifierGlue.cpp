// GroupSpecifier's natives: the digest of a byte array, random hexadecimal text and the calling
// content's movie version.
#include "core/CorePlayer/CorePlayer.h"
#include "core/SecurityPolicy/Sha256.h"
#include "core/groupcore/GroupspecText.h"
#include "platform/PlatformRandom.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {
constexpr uint32_t kMaxRandomBytes = 32;

String* lowerHex(ZvmCore* core, const uint8_t* bytes, uint32_t length) {
    return core->newStringUTF8(encodeGroupspecHex(bytes, length).c_str());
}
}  // namespace

namespace zvmglue {

String* GroupSpecifier_calcSHA256Digest(ZvmCore* core, ScriptObject*, ScriptObject* bytes) {
    auto* array = reinterpret_cast<ByteArrayObject*>(bytes);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (array != nullptr && array->data().buffer() != nullptr) {
        data = array->data().buffer()->data();
        length = array->get_length();
    }
    uint8_t digest[kSha256DigestBytes];
    Sha256Hash(data, data != nullptr ? length : 0, digest);
    return lowerHex(core, digest, sizeof(digest));
}

String* GroupSpecifier_GetCryptoRandomString(ZvmCore* core, ScriptObject*, uint32_t length) {
    if (length > kMaxRandomBytes) return nullptr;
    uint8_t bytes[kMaxRandomBytes];
    if (length != 0 && !GetCryptoRandomBytes(bytes, length)) return nullptr;
    return lowerHex(core, bytes, length);
}

int32_t GroupSpecifier_dwzVersion(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr ? player->GetCurrentDwzVersion() : 0;
}

}  // namespace zvmglue
