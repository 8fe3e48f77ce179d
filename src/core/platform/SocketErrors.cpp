/*
 * Turns a Winsock error number into its fixed English text by a linear search of a constant table.
 */
#include "platform/SocketErrors.h"

namespace poise::net {

namespace {

struct ErrorText {
    int number;
    const char* text;
};

constexpr ErrorText kTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10040, "Message too long."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10064, "Host is down."},
    {10065, "No route to host."},
};

} // namespace

// The pointer refers to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* WinsockErrorText(int number) noexcept {
    for (const auto& e : kTexts)
        if (e.number == number) return e.text;
    return nullptr;
}

} // namespace poise::net
