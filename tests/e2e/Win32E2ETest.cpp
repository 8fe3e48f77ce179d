// What only the Windows window has, end to end: poise.exe started from a console window.
#include "LoopbackPeer.h"
#include "Win32UnderX.h"
#include "link/Frame.h"

#include <pty.h>
#include <sys/wait.h>

namespace poise::test {
namespace {

// cmd.exe in a terminal of Wine's console, starting poise.exe as an operator would.
class StartedFromAConsole : public Win32Console {
  protected:
    void StartInConsole() {
        ASSERT_NO_FATAL_FAILURE(StartDisplay());
        const std::vector<std::string> display = ConsoleEnvironment();
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        environment.insert(environment.end(), display.begin(), display.end());
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> command = {POISE_HARNESS, "wine",  WinePrefix(), "cmd",
                                            "/c",          "start", "/wait",      "Z:" + ExePath()};
        std::vector<char*> argv;
        for (auto& a : command)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        shell_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
        ASSERT_GE(shell_, 0);
        if (shell_ == 0) {
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        std::string id;
        ASSERT_TRUE(WaitUntil([&] { return !(id = ConsoleWindow()).empty(); }, 60s));
        ASSERT_NO_FATAL_FAILURE(TakeWindow(id));
    }

    void TearDown() override {
        if (shell_ > 0) {
            ::kill(shell_, SIGKILL);
            ::waitpid(shell_, nullptr, 0);
        }
        if (terminal_ >= 0) ::close(terminal_);
        Win32Console::TearDown();
    }

    bool ConsoleRunning() override { return !ConsoleWindow().empty(); }

    pid_t shell_ = -1;
    int terminal_ = -1;
};

// A Ctrl+C in that console closes the window as its close button would: the vehicle reads all
// that was sent and then the end of the stream, and the window goes. (Under Wine a program that
// merely ended would look the same from outside; the adapter tests call the console handler
// itself.)
TEST_F(StartedFromAConsole, CtrlCInItsConsoleClosesIt) {
    LoopbackPeer vehicle;
    ASSERT_NO_FATAL_FAILURE(StartInConsole());
    ASSERT_NO_FATAL_FAILURE(Aim(vehicle.Port()));
    Click(Cid::EditSend);
    Type("A0/0");
    Keys({"Return"});
    ASSERT_TRUE(vehicle.Accept(20s));
    ASSERT_EQ(::write(terminal_, "\x03", 1), 1);
    const LoopbackPeer::Stream got = vehicle.ReadToEnd(20s);
    EXPECT_TRUE(got.orderly);
    EXPECT_EQ(got.bytes, EncodeFrame("A0/0"));
    EXPECT_TRUE(WaitUntil([&] { return ConsoleWindow().empty(); }, 20s));
}

} // namespace
} // namespace poise::test
