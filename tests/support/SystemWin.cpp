#include "System.h"

#include <windows.h>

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

struct Interrupter::State {};

Interrupter::Interrupter(int, int) : state_(new State) {}
Interrupter::~Interrupter() {
    delete state_;
}
bool Interrupter::Supported() {
    return false;
}
void Interrupter::Stop() {}
int Interrupter::Sent() const {
    return 0;
}

} // namespace poise::test
