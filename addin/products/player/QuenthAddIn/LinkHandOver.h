#pragma once
// The add-in's link hand-over: a quenthpro: link opened while an add-in of the same user runs
// goes to that add-in (as a URL event) instead of starting a second one. The running add-in
// listens on a socket of the user's runtime folder; only processes of the same user are heard.
#include <cstddef>
#include <string>

class LinkHandOver {
public:
    // A link longer than this is refused.
    static constexpr size_t kMaxLinkBytes = 8192;

    // $XDG_RUNTIME_DIR/velnorquenthaddin.links; empty without a runtime folder (no hand-over).
    static std::string SocketPath();
    // Hands the link to the add-in listening at the path: true when one took it whole.
    static bool Send(const std::string& path, const std::string& link);

    LinkHandOver() = default;
    ~LinkHandOver();
    LinkHandOver(const LinkHandOver&) = delete;
    LinkHandOver& operator=(const LinkHandOver&) = delete;

    // Listens at the path (a stale socket that nobody answers is replaced); false when another
    // add-in listens there or the socket cannot be made.
    bool Listen(const std::string& path);
    // The listening socket (-1 when not listening), for the main loop to watch.
    int fd() const { return m_fd; }
    // The link of one waiting sender, or empty (none waiting, another user's, too long, or it
    // sent nothing within a second).
    std::string Accept();

private:
    int m_fd = -1;
    std::string m_path;
};
