// The parts of the socket layer that read the same on every system.
#include "platform/Socket.h"

#include "platform/Exceptions.h"

namespace poise::net {

bool ConnectedToItself(SocketHandle s) {
    try {
        const Endpoint local = LocalEndpoint(s), remote = RemoteEndpoint(s);
        return local.Address == remote.Address && local.Port == remote.Port;
    } catch (const EIdSocketError&) {
        return false;
    }
}

std::string Describe(const Endpoint& e) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += std::to_string((e.Address >> shift) & 0xFF) + (shift > 0 ? "." : ":");
    return text + std::to_string(e.Port);
}

} // namespace poise::net
