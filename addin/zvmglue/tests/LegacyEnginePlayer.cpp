#include "LegacyEnginePlayer.h"

#include <utility>

#include "core/sdoactions/ActionPlayer.h"

namespace {

class ClockedLegacyPlayer final : public ActionPlayer {
public:
    ClockedLegacyPlayer(zvm::GC* gc, const int32_t* clock, std::function<void(const std::string&)> sink)
        : ActionPlayer(nullptr, gc, nullptr), m_clock(clock), m_sink(std::move(sink)) {
        Interpreter().SetTraceSink(&Forward, this);
    }
    int32_t GetTime() override { return *m_clock; }

private:
    static void Forward(void* context, const std::string& line) {
        static_cast<ClockedLegacyPlayer*>(context)->m_sink(line);
    }
    const int32_t* m_clock;
    std::function<void(const std::string&)> m_sink;
};

class PagePlayer final : public ActionPlayer {
public:
    explicit PagePlayer(const char* page) : m_page(page) {}
    int32_t GetURLSecurityContext(std::string* url) override {
        if (m_page == nullptr) return kNoEmbeddingPage;
        *url = m_page;
        return 0;
    }

private:
    const char* m_page;
};

}  // namespace

CorePlayer* NewPagePlayer(const char* page) { return new PagePlayer(page); }

CorePlayer* NewLegacyEnginePlayer(zvm::GC* gc, const int32_t* clock, std::function<void(const std::string&)> sink) {
    return new ClockedLegacyPlayer(gc, clock, std::move(sink));
}

ActionInterpreter* LegacyInterpreterOf(CorePlayer* player) {
    return &static_cast<ActionPlayer*>(player)->Interpreter();
}
