#include "System.h"

#include <filesystem>
#include <sys/socket.h>

namespace poise::test {

int OpenHandleCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

bool UnderWine() {
    return false;
}

void SetReceiveBuffer(net::SocketHandle s, int bytes) {
    ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

} // namespace poise::test
