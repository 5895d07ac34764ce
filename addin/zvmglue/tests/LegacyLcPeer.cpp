#include "LegacyLcPeer.h"

#include <gtest/gtest.h>

#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/NativeLocalConnection.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"
#include "zvmglue/catalog/ScriptHostInstall.h"

struct LegacyLcPeer::Impl {
    ActionPlayer player;
    std::vector<std::string> lines;
    static void Keep(void* impl, const std::string& line) { static_cast<Impl*>(impl)->lines.push_back(line); }
};

LegacyLcPeer::LegacyLcPeer(const Blocks& blocks, const std::string& url, const std::string& actions) {
    InstallScriptHostHooks();  // what the code that makes a player does first
    m_impl = std::make_unique<Impl>();
    ActionPlayer* player = &m_impl->player;
    LegacyLocalConnectionConfig config;
    config.ownBlocks = true;
    config.sharedKey = blocks.sharedKey;
    config.sharedSemaphore = blocks.sharedSemaphore;
    config.perUserKey = blocks.perUserKey;
    config.perUserSemaphore = blocks.perUserSemaphore;
    LegacyLocalConnectionHost::Configure(player, config);
    player->Interpreter().SetTraceSink(&Impl::Keep, m_impl.get());
    const ActionAssembly code = AssembleActions(actions);
    EXPECT_EQ(code.error, "");
    DwzWriter writer(8, SRECT{0, 2000, 0, 2000}, 12 << 8);
    writer.DoAction(code.bytes);
    writer.ShowFrame();
    const std::vector<uint8_t> bytes = writer.Finish(false);
    ScriptPlayer& root = *player->RootMovie();
    root.SetURL(url.c_str());
    root.SetExpectedLength(static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(root.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    root.FinishData();
    root.SetDataComplete(true, root.Version());
    player->DoActions(0);
}

LegacyLcPeer::~LegacyLcPeer() = default;

void LegacyLcPeer::Run(const std::string& actions) {
    const ActionAssembly code = AssembleActions(actions);
    EXPECT_EQ(code.error, "");
    m_impl->player.Interpreter().DoActions(code.bytes.data(), static_cast<int32_t>(code.bytes.size()), 8,
                                           m_impl->player.RootMovie());
}

void LegacyLcPeer::Tick() { m_impl->player.ServiceIdleClients(); }

const std::vector<std::string>& LegacyLcPeer::lines() const { return m_impl->lines; }
