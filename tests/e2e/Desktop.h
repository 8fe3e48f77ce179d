#pragma once
// What the end-to-end tests share, whichever window they drive: a private X server (Xvfb), the
// simulated vehicle on an ephemeral loopback port, real X input (xdotool), the X clipboard to
// read back what the console shows (xclip), and the simulator's log for what it sent.
#include "Layout.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace poise::test {

using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text);
int Count(const std::vector<std::string>& lines, const std::string& line);

class DesktopConsole : public ::testing::Test {
  protected:
    // Skips the test when one of the tools is missing.
    void RequireTools(const std::vector<std::string>& tools);

    // A private X server, answering; its environment in env_.
    void StartDisplay();
    // The simulator with `simArgs`.
    void StartVehicle(std::vector<std::string> simArgs);
    // Waits for the console's main window ("Form1") and measures it.
    void FindWindow(const std::function<bool()>& consoleRunning, std::chrono::milliseconds wait);
    // The scale, and where the client area starts, from the size of the window's X window
    // (here the client area itself).
    virtual void Measure(int width, int height);
    void StopDisplay();

    std::string X(const std::vector<std::string>& argv, int* code = nullptr);
    void Do(const std::vector<std::string>& argv);

    // A point of the window in stored layout coordinates, as the window shows it.
    std::string At(int v) const;
    int Pixels(int v) const;
    std::vector<std::string> MoveTo(int x, int y) const;
    std::pair<int, int> Centre(Cid id) const;
    void Click(Cid id);
    void Keys(const std::vector<std::string>& keys);
    void Type(const std::string& text);
    void SetBox(Cid id, const std::string& text);

    // Runs `copy` and returns what it put into the selection, or nothing when it put nothing
    // there. A helper owns the selection before, with a text of its own, and loses it only when
    // the console takes it: so the text read is the console's, never an older one.
    std::optional<std::string> Selection(const std::string& selection,
                                         const std::function<void()>& copy);
    std::optional<std::string> ReadBox(Cid id);
    std::vector<std::string> LogBox();

    // Waits for `condition`, but not for a console that has gone.
    virtual bool ConsoleRunning() = 0;
    virtual std::string ConsoleErrors() = 0;
    template <typename F> bool Await(F condition, std::chrono::milliseconds wait = 20s) {
        EXPECT_TRUE(ConsoleRunning()) << ConsoleErrors();
        return WaitUntil([&] { return !ConsoleRunning() || condition(); }, wait) &&
               ConsoleRunning();
    }
    bool LogBoxShows(const std::string& line);
    bool BoxShows(Cid id, const std::string& text);

    // The address and port of the simulator, checked: the window opens with an address
    // elsewhere, and nothing may ever be sent there.
    void Aim();
    void Connect();

    // The simulator's log lines for frames received whole, without the "ok ".
    std::vector<std::string> Received();
    bool SimReceived(const std::string& text);

    // The visible windows on the display other than the console's main window.
    std::vector<std::string> OtherWindows();
    // Waits for one message box; its window id.
    std::string WaitForMessageBox();
    // Presses `key` until the message box has gone: for its first moments it takes no keys.
    bool Dismiss(const std::string& key);

    TempDir dir_;
    std::vector<std::string> env_;
    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<SimProcess> sim_;
    std::string window_;
    double scale_ = 0;
    int originX_ = 0, originY_ = 0;
    int copies_ = 0;
};

} // namespace poise::test
