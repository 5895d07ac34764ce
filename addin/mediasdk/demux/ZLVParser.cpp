#include "mediasdk/demux/ZLVParser.h"

namespace mediasdk {

ZLVParser::ZLVParser() {
    kernel::Thread::create(&m_thread);
    m_state = kReadFileHeader;
}

ZLVParser::~ZLVParser() {
    stop();
    kernel::Thread::destroy(&m_thread);
}

int32_t ZLVParser::parseHeader(ParseCompletion* completion) {
    m_completion = completion;
    m_mode = kModePause;
    // The thread name stays within Linux's 15 characters.
    if (!m_threadStarted && kernel::Thread::start(&m_thread, "ZLVParseThread", &ZLVParser::threadMain, this))
        m_threadStarted = true;
    return kDemuxOk;
}

void ZLVParser::setMode(int32_t mode) {
    m_mode = mode;
    m_wakeEvent.set();
}

void ZLVParser::stop() {
    if (!m_threadStarted.exchange(false)) return;
    m_stopRequested = true;
    m_wakeEvent.set();
    kernel::Thread::join(&m_thread, kernel::kWaitForever);
}

int32_t ZLVParser::parse(int32_t) {
    stop();
    m_timeLimit += kParseStep;
    m_stopRequested = false;
    // The owner's run is not paused by the thread's mode.
    const int32_t mode = m_mode.exchange(kModeRun);
    pump();
    m_mode = mode;
    return kDemuxOk;
}

bool ZLVParser::acceptTag(int64_t tagTime) {
    const int64_t limit = m_timeLimit;
    return limit == 0 || tagTime < limit;
}

void ZLVParser::threadMain(kernel::Thread*, void* self) { static_cast<ZLVParser*>(self)->run(); }

void ZLVParser::run() {
    m_threadRunning = true;
    {
        kernel::MutexLocker hold(&m_lock);
        m_state = kReadFileHeader;
        m_awaitedAnswer = 0;
        requestLocked();
        if (m_state == kSkipToFirstTag && m_completion != nullptr) m_completion->done();
    }
    while (!m_stopRequested) {
        // A run that ended without a stop (data not there yet, its end, or a failed stream)
        // waits for the next block, mode change or stop instead of asking again at once.
        if (m_mode != kModeRun || pump() != 0) m_wakeEvent.wait(kernel::kWaitForever);
    }
    m_threadRunning = false;
}

}  // namespace mediasdk
