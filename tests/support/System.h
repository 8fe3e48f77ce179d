#pragma once
// What the tests ask of the system they run on; one file per system.

namespace poise::test {

// Handles open in this process (file descriptors on POSIX systems), to show that nothing leaks.
int OpenHandleCount();

// Running under Wine rather than on Windows itself; false on other systems. Wine differs from
// Windows in a few ways a test may have to step around, and says so.
bool UnderWine();
// Why a test of a reset connection skips there.
inline constexpr const char* kWineReadsAResetAsAClose =
    "Wine clears a pending reset before the program's read, so a reset reads as an orderly close";

// Interrupts the calling thread with a signal that does nothing, every `everyMs`, from another
// thread, until Stop or `most` signals; then Sent() tells how many went. Where a wait cannot be
// interrupted so (Windows), Supported() is false and nothing is sent.
class Interrupter {
  public:
    Interrupter(int everyMs, int most);
    ~Interrupter();
    Interrupter(const Interrupter&) = delete;
    Interrupter& operator=(const Interrupter&) = delete;
    static bool Supported();
    void Stop();
    int Sent() const;

  private:
    struct State;
    State* state_;
};

} // namespace poise::test
