#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the movie load runner tells the one who follows a load of a request (a MovieClipLoader's
// listeners): each call at most once but Progress, in the order declared here; after Failed
// nothing more. The runner calls them outside its own bookkeeping, so they may run script.
class MovieLoadNotices {
public:
    virtual ~MovieLoadNotices() = default;
    // The content's first answer arrived (its headers, or a local file opened).
    virtual void Started() {}
    // Bytes arrived: so far and in all (-1: not declared).
    virtual void Progress(int64_t /*loaded*/, int64_t /*total*/) {}
    // The content arrived whole and took its target's place (status 0 for a local file).
    virtual void Completed(int32_t /*httpStatus*/) {}
    // The loaded movie's first frame actions have run.
    virtual void Initialized() {}
    // The load ends without content: before Started, or at any point after it.
    virtual void Failed(int32_t /*httpStatus*/) {}
    // A load of data for its follower (a sound), not of a movie for a level or a clip: the request
    // names no target, and what arrived whole goes to Arrived in place of Completed.
    virtual bool TakesContent() const { return false; }
    virtual void Arrived(const std::string& /*url*/, std::vector<uint8_t> /*bytes*/) {}
    // Such a load's bytes so far, each time more arrived (after Progress, before Arrived).
    virtual void Receiving(const std::vector<uint8_t>& /*soFar*/) {}
};
