#pragma once
// One file of a product download (the application archive or its digest): a load of a URL whose
// bytes are kept until the download takes them. The player's are HTTP loads stepped by the
// download dialog's polls (core/player/HttpProductDownloadSink.h).
#include <cstdint>
#include <string>
#include <vector>

class ProductDownloadSink {
public:
    virtual ~ProductDownloadSink() = default;
    // False when the load cannot start.
    virtual bool StartLoad(const std::string& url) = 0;
    // Moves the load on as far as it goes without waiting.
    virtual void Service() = 0;
    virtual int64_t Received() const = 0;
    // The size the server declared, -1 while it is unknown.
    virtual int64_t Total() const = 0;
    // Every byte arrived (the load ended well).
    virtual bool Complete() const = 0;
    // The load ended without its file (refused, broken or stalled): it cannot report any more.
    virtual bool Failed() const = 0;
    // The bytes received; both counts become their size.
    virtual std::vector<uint8_t> TakeData() = 0;
};
