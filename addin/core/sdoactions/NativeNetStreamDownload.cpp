#include "core/sdoactions/NativeNetStreamDownload.h"

#include <chrono>
#include <utility>

#include "core/filestream/MemoryDataSource.h"

namespace {
// A server that sends nothing this long has gone; a played file is kept in memory whole, so it
// may not be larger than the reader's memory copy.
constexpr int32_t kStallSeconds = 30;
}  // namespace

void NativeNetStreamDownload::Gate::Open() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
    }
    m_opened.notify_all();
}

bool NativeNetStreamDownload::Gate::WaitOpen(int32_t waitMs) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_opened.wait_for(hold, std::chrono::milliseconds(waitMs), [this] { return m_open; });
}

NativeNetStreamDownload::NativeNetStreamDownload(const std::string& url, std::shared_ptr<Gate> gate)
    : m_fetch(url, kStallSeconds, MemoryDataSource::kCapacity), m_gate(std::move(gate)) {
    // A played file may come from an ftp server as well as a web server.
    m_fetch.AllowFtp();
}

std::unique_ptr<StreamDownload> NativeNetStreamDownload::Start(const std::string& url, std::shared_ptr<Gate> gate) {
    std::unique_ptr<NativeNetStreamDownload> download(new NativeNetStreamDownload(url, std::move(gate)));
    if (!download->m_gate && !download->m_fetch.Start()) return nullptr;
    return download;
}

StreamDownload::State NativeNetStreamDownload::Read(std::vector<uint8_t>* out, int32_t waitMs) {
    if (m_refused) return State::kNotFound;
    if (m_gate) {
        if (!m_gate->WaitOpen(waitMs)) return State::kArriving;
        m_gate.reset();
        if (!m_fetch.Start()) {
            m_refused = true;
            return State::kNotFound;
        }
    }
    m_fetch.Step(waitMs);
    const std::vector<uint8_t> bytes = m_fetch.TakeData();
    out->insert(out->end(), bytes.begin(), bytes.end());
    if (m_fetch.opened()) m_declared = m_fetch.declaredLength();
    if (!m_fetch.done()) return State::kArriving;
    if (m_fetch.failure() == HttpFetch::Failure::kNone) return State::kDone;
    return m_fetch.opened() ? State::kBroken : State::kNotFound;
}
