// What a legacy connection is to the asynchronous-target list: the socket of a connection to a
// server, or the streams of a connection to null, closed when the movie that made it terminates.
#pragma once

#include <string>

#include "core/PlayerHost/AsyncTarget.h"

class LegacyConnection;

class LegacyTransferTarget final : public AsyncTarget, public AsyncTransfer {
public:
    LegacyTransferTarget(CorePlayer* player, LegacyConnection* connection);
    LegacyTransferTarget(const LegacyTransferTarget&) = delete;
    LegacyTransferTarget& operator=(const LegacyTransferTarget&) = delete;

    // The connection is going: the target serves nothing from now on and the trash may free it.
    void Forget();

    // Kept while its connection lives, which may outlast its player's shutdown.
    bool IsDeletable() const override { return m_connection == nullptr && AsyncTarget::IsDeletable(); }
    AsyncTransfer* GetStream() override;
    AsyncTransfer* GetSocket() override;

    int32_t TransferNumber() const override { return static_cast<int32_t>(id()); }
    std::string TransferUrl() const override;
    void CloseTransfer() override;
    // A connection to null plays its streams from loaders of the movie that made it.
    bool HasLoader() const override;
    ScriptPlayer* LoaderMovie() const override { return HasLoader() ? ownerMovie() : nullptr; }

private:
    LegacyConnection* m_connection;  // main thread only
};
