#include "core/sdoactions/NativeNetStreamDownload.h"

#include "core/filestream/MemoryDataSource.h"

namespace {
// A server that sends nothing this long has gone; a played file is kept in memory whole, so it
// may not be larger than the reader's memory copy.
constexpr int32_t kStallSeconds = 30;
}  // namespace

NativeNetStreamDownload::NativeNetStreamDownload(const std::string& url)
    : m_fetch(url, kStallSeconds, MemoryDataSource::kCapacity) {}

std::unique_ptr<StreamDownload> NativeNetStreamDownload::Start(const std::string& url) {
    std::unique_ptr<NativeNetStreamDownload> download(new NativeNetStreamDownload(url));
    if (!download->m_fetch.Start()) return nullptr;
    return download;
}

StreamDownload::State NativeNetStreamDownload::Read(std::vector<uint8_t>* out, int32_t waitMs) {
    m_fetch.Step(waitMs);
    const std::vector<uint8_t> bytes = m_fetch.TakeData();
    out->insert(out->end(), bytes.begin(), bytes.end());
    if (m_fetch.opened()) m_declared = m_fetch.declaredLength();
    if (!m_fetch.done()) return State::kArriving;
    if (m_fetch.failure() == HttpFetch::Failure::kNone) return State::kDone;
    return m_fetch.opened() ? State::kBroken : State::kNotFound;
}
