#include "core/PlayerHost/ViewClient.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "platform/PlayerTrace.h"

namespace {
// Movies up to this version type through the legacy text input.
constexpr int32_t kLastLegacyTextInputVersion = 5;
}  // namespace

void ViewClient::EnableLegacyTextInputForMovie() {
    CorePlayer* player = m_view != nullptr ? m_view->GetPlayer() : nullptr;
    SetLegacyTextInput(player != nullptr && player->GetCurrentDwzVersion() <= kLastLegacyTextInputVersion);
}

void ViewClient::GetClientRectInPoints(SRECT* /*out*/) { ReportAssertFailure("ViewClient", 166); }
