#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "app/store/Tools.h"
#include "kit/store/Settings.h"
#include "sim/server/StandInServer.h"

namespace {

// A loopback port on which nothing listens: bound once by the system's choice, then closed.
int closedPort() {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

TEST(ToolsNetworkTest, AnyReplyFromTheProbeSiteMeansANetwork) {
    sim::StandInServer server(kit::Value::object());
    ASSERT_TRUE(server.start());
    // The stand-in has no page here and answers 404: a reply all the same.
    kit::ScopedSettings settings(kit::Value{{"networkProbeURL", server.baseURL() + "/"}});
    EXPECT_TRUE(Tools::isNetwork());
    auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, "GET");
    EXPECT_EQ(recorded[0].path, "/");
}

TEST(ToolsNetworkTest, NoReplyMeansNoNetwork) {
    kit::ScopedSettings settings(
        kit::Value{{"networkProbeURL", "http://127.0.0.1:" + std::to_string(closedPort()) + "/"}});
    EXPECT_FALSE(Tools::isNetwork());
}

}  // namespace
