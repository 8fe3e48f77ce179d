#include "System.h"

#include <windows.h>
#include <winsock2.h>

namespace poise::test {

int OpenHandleCount() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

bool UnderWine() {
    // Wine's ntdll names its version; Windows' has no such export.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void SetReceiveBuffer(net::SocketHandle s, int bytes) {
    ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_RCVBUF,
                 reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

} // namespace poise::test
