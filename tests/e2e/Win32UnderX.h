#pragma once
// The same end-to-end fixture for the Windows window: poise.exe under Wine on the private Xvfb
// display, in a Wine prefix of this build's own (`scripts/harness.sh prepare-desktop` makes it
// once). Wine draws the windows' frames and moves the focus itself, as no window manager runs;
// its clipboard joins the X clipboard, so boxes read back as they do from the Qt window.
#include "ConsoleUnderX.h"

#include <csignal>

namespace poise::test {
namespace {

std::string ExePath() {
    const char* given = std::getenv("POISE_EXE");
    return given && *given ? given : POISE_EXE;
}

std::string WinePrefix() {
    return POISE_WINE_E2E_PREFIX;
}

class Win32Console : public Console {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xclip", "wine"})
            if (!OnPath(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
        if (::access(ExePath().c_str(), R_OK) != 0)
            GTEST_SKIP() << "no poise.exe at " << ExePath()
                         << " (cmake --preset windows && cmake --build --preset windows)";
        // Each test has a display and a wineserver of its own (Wine's desktop belongs to the
        // display it started on); the prefix is shared.
        int code = -1;
        const std::string said =
            Capture({POISE_HARNESS, "prepare-desktop", WinePrefix()}, {}, 180s, &code);
        ASSERT_EQ(code, 0) << said;
    }

    void TearDown() override {
        Console::TearDown();
        if (!env_.empty()) Capture({POISE_HARNESS, "stop-server", WinePrefix()}, env_, 20s);
    }

    // The harness gives it the Wine environment of this test's prefix, whatever the run around
    // it uses.
    std::vector<std::string> ConsoleCommand() override {
        return {POISE_HARNESS, "wine", WinePrefix(), ExePath()};
    }
    // Wine's windows on this display; its own helpers are never mapped.
    std::string ConsoleWindows(const std::string& name) override {
        return X({"xdotool", "search", "--onlyvisible", "--name", name});
    }
    // The X window is the whole window, frame included. Its client area is the layout at a
    // scale of a whole text height over 12, inside a frame as wide on the left, right and
    // bottom, with the caption above.
    void Measure(int width, int height) override {
        const FormDef& f = Form();
        for (int text = 1; text <= 4 * f.TextHeight; ++text) {
            const auto client = std::lround(double(f.ClientWidth) * text / f.TextHeight);
            const auto frame = width - client;
            if (frame < 0 || frame % 2 != 0 || frame > 24) continue;
            SetTextHeight(text);
            originX_ = static_cast<int>(frame / 2);
            originY_ = height - Pixels(f.ClientHeight) - originX_;
            return;
        }
    }
    // Closed as the operator closes it: it ends with 0.
    std::optional<int> StopConsole() override {
        if (!poise_->Running()) return poise_->Wait(0s);
        Do({"xdotool", "windowfocus", "--sync", window_});
        Keys({"alt+F4"});
        return poise_->Wait(30s);
    }
    std::vector<std::string> OtherWindows() override {
        std::vector<std::string> out;
        for (const auto& w : Console::OtherWindows()) {
            // The application's own window has no extent (it is there for its task-bar
            // button); X shows it as a single pixel.
            if (X({"xdotool", "getwindowgeometry", w}).find("Geometry: 1x1") != std::string::npos)
                continue;
            out.push_back(w);
        }
        return out;
    }
    // Ctrl+C copies a message box whole, its text between the second and the third rule. For
    // its first moments the box takes no keys, so it is tried until it answers.
    std::string MessageText(const std::string&) override {
        std::optional<std::string> copied;
        Await([&] {
            copied = Selection("clipboard", [&] { Keys({"ctrl+c"}); });
            return copied && !copied->empty();
        });
        if (!copied) return {};
        std::string text;
        int rules = 0;
        for (const auto& line : Lines(*copied)) {
            if (!line.empty() && line.find_first_not_of('-') == std::string::npos) {
                ++rules;
            } else if (rules == 2) {
                text += (text.empty() ? "" : "\n") + line;
            }
        }
        return text;
    }
};

} // namespace
} // namespace poise::test
