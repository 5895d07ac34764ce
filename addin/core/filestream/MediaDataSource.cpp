#include "core/filestream/MediaDataSource.h"

bool MediaDataSource::BeginAccess(bool restorePosition) {
    m_lock.Take();
    if (restorePosition) {
        if (m_savedPosition == kNoSavedPosition) {
            Tell(m_savedPosition);
        } else {
            SeekTo(m_savedPosition, kSeekFromStart);
        }
    }
    return true;
}

bool MediaDataSource::EndAccess(bool savePosition) {
    if (savePosition) Tell(m_savedPosition);
    m_lock.GiveBack();
    return true;
}
