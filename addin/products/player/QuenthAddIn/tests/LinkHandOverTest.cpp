// The link hand-over's socket: one add-in listens, a stale socket is replaced, a link goes over
// whole and only whole, and a link too long is refused.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "products/player/QuenthAddIn/LinkHandOver.h"
#include "testpeers/tempdirectory.h"

namespace {

TEST(LinkHandOver, OneListenerTakesWholeLinksAndAStaleSocketIsReplaced) {
    quenth::testpeers::TempDirectory folder("links");
    const std::string path = (folder.Path() / "links").string();
    EXPECT_FALSE(LinkHandOver::Send(path, "quenthpro:x"));  // nobody listens
    {
        // A socket file left by an add-in that is gone.
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(stale);
    }
    LinkHandOver running;
    ASSERT_TRUE(running.Listen(path));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    LinkHandOver second;
    EXPECT_FALSE(second.Listen(path));  // the running one answers there
    EXPECT_EQ(running.Accept(), "");    // its own probe, which sent nothing

    const std::string link = "quenthpro:dwzUrl=https%3A%2F%2Fh%2Fshell.dwz";
    ASSERT_TRUE(LinkHandOver::Send(path, link));
    EXPECT_EQ(running.Accept(), link);
    EXPECT_FALSE(LinkHandOver::Send(path, std::string(LinkHandOver::kMaxLinkBytes + 1, 'x')));
    EXPECT_FALSE(LinkHandOver::Send(path, ""));
    // Nothing waits: the answer is at once.
    EXPECT_EQ(running.Accept(), "");
}

}  // namespace
