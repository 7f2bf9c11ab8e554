#include <gtest/gtest.h>

#include "platform/socket.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Windows sockets need their library started once per process, as the launcher does.
    const platform::SocketLibraryScope sockets;
    return RUN_ALL_TESTS();
}
