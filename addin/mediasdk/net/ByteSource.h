#pragma once

#include <cstdint>

#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/net/ByteStream.h"
#include "mediasdk/net/SourceParams.h"

namespace mediasdk {

class NetworkSession;
class SessionOwner;

// The common base of the byte sources (HTTP, local file): a component that consumers reach
// through its ByteStream face. Its destruction removes it from its engine's registry.
class ByteSource : public MediaComponent, public ByteStream {
public:
    ~ByteSource() override;
    virtual int32_t open(const SourceOpenParams& params, NetworkingParams* networking) = 0;
    virtual int64_t bufferedEnd() { return 0; }
    virtual int32_t transferDurationMs() { return 0; }
    virtual int32_t firstByteDelayMs() { return 0; }
    virtual kernel::UTF8String effectiveUrl() = 0;
    virtual kernel::UTF8String lastModified() { return zeroText(); }
    virtual kernel::UTF8String entityTag() { return zeroText(); }
    virtual void setLastModified(const kernel::UTF8String&) {}
    virtual void setEntityTag(const kernel::UTF8String&) {}
    virtual void setNetworkSession(NetworkSession*) {}
    // Whose session a source that makes its own takes at open (the process's default without one).
    virtual void setSessionOwner(SessionOwner*) {}
    virtual bool pause(bool) { return false; }
    virtual void resume() {}
    virtual kernel::UTF8String traceHeaderLine() { return zeroText(); }
    virtual void setTransferObserver(TransferObserver*) {}

protected:
    static kernel::UTF8String zeroText();
};

// 0 http://, 1 https:// (each in the two letter cases shown), 2 ftp://, 3 a local path (no "%"
// nor "//", and no ":" or one as the second byte of a text longer than 3 bytes), else 4.
int32_t classifyUrlScheme(const char* text);

}  // namespace mediasdk
