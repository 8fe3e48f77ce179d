// The real windows under Xvfb: poise-sim, poise-scope on the link, and the real poise connected
// to the scope, driven and tuned with xdotool. The vehicle gets what the console sent, the
// recording holds it, and a screenshot of the scope shows the charts and the markers.
#include "ConsoleUnderX.h"
#include "Recording.h"

#include <cstdio>

namespace poise::test {
namespace {

std::string ScopePath() {
#ifdef POISE_SCOPE_PATH
    return POISE_SCOPE_PATH;
#else
    return "poise-scope";
#endif
}

// Pixels of one colour in a PNG, as ImageMagick counts them.
long PixelsOf(const std::string& png, const std::string& hex, const std::vector<std::string>& env) {
    const std::string histogram =
        Capture({"convert", png, "-format", "%c", "histogram:info:-"}, env, 30s);
    long total = 0;
    for (const auto& line : Lines(histogram))
        if (line.find("#" + hex + " ") != std::string::npos) total += std::atol(line.c_str());
    return total;
}

class ScopeBetween : public Console {
  protected:
    void SetUp() override {
        Console::SetUp();
        for (const char* tool : {"import", "convert"})
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (ImageMagick)";
    }

    void BeforeConsole() override {
        const std::string out = dir_.File("scope.out");
        scope_ = std::make_unique<Child>(
            std::vector<std::string>{ScopePath(), "--vehicle",
                                     "127.0.0.1:" + std::to_string(sim_->Port()), "--listen",
                                     "127.0.0.1:0", "--record", Recording()},
            env_, out, dir_.File("scope.err"));
        const std::string prefix = "listening on 127.0.0.1:";
        std::string first;
        ASSERT_TRUE(WaitUntil(
            [&] {
                first = ReadFile(out);
                return first.find('\n') != std::string::npos || !scope_->Running();
            },
            20s))
            << ReadFile(dir_.File("scope.err"));
        ASSERT_EQ(first.rfind(prefix, 0), 0u) << first << ReadFile(dir_.File("scope.err"));
        scopePort_ = std::stoi(first.substr(prefix.size()));
        std::string id;
        ASSERT_TRUE(WaitUntil(
            [&] {
                id = X({"xdotool", "search", "--onlyvisible", "--pid",
                        std::to_string(scope_->Pid()), "--name", "^poise-scope$"});
                return !id.empty() || !scope_->Running();
            },
            60s))
            << ReadFile(dir_.File("scope.err"));
        ASSERT_FALSE(id.empty()) << ReadFile(dir_.File("scope.err"));
        scopeWindow_ = id.substr(0, id.find('\n'));
        // Below the console while it is driven, so that no click meant for it lands on the scope.
        Do({"xdotool", "windowmove", scopeWindow_, "0", "500"});
    }
    int TargetPort() const override { return scopePort_; }

    std::string Recording() const { return dir_.File("session.csv"); }
    // The recording's rows of lines the console sent whole, as "code/value".
    std::vector<std::string> RecordedCommands() const {
        std::ifstream in(Recording());
        std::vector<std::string> out;
        std::vector<scope::RecordingProblem> problems;
        scope::ReadRecording(
            in,
            [&](scope::Record&& r) {
                if (r.From == scope::Side::Console && r.What == scope::Event::Line &&
                    scope::StatusOf(r) == "ok")
                    out.push_back(r.Bytes.substr(0, r.Bytes.size() - 1));
            },
            problems);
        return out;
    }

    std::unique_ptr<Child> scope_;
    std::string scopeWindow_;
    int scopePort_ = 0;
};

TEST_F(ScopeBetween, ChartsWhatTheVehicleSendsAndMarksWhatTheConsoleSends) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The vehicle's parameters reach the console through the scope.
    EXPECT_TRUE(BoxShows(Cid::Edit31, "600"));

    // Drive, tune, stop: each frame reaches the vehicle unchanged.
    Click(Cid::BtnForward);
    ASSERT_TRUE(SimReceived("A2/14"));
    SetBox(Cid::Edit31, "650");
    Keys({"Return"});
    ASSERT_TRUE(SimReceived("B1/650"));
    Click(Cid::BtnTurnLeft);
    ASSERT_TRUE(SimReceived("A3/30"));
    Click(Cid::BtnStop);
    ASSERT_TRUE(SimReceived("A0/0"));
    EXPECT_TRUE(BoxShows(Cid::Edit31, "650")) << "the vehicle's report of the new gain";

    const std::vector<std::string> sent = {"A2/14", "B1/650", "A3/30", "A0/0"};
    ASSERT_TRUE(WaitUntil([&] { return RecordedCommands() == sent; }, 20s))
        << ::testing::PrintToString(RecordedCommands());

    // The scope on top, and a look at it.
    Do({"xdotool", "windowmove", scopeWindow_, "0", "0"});
    Do({"xdotool", "windowraise", scopeWindow_});
    const std::string shot = dir_.File("scope.png");
    long markers = 0, blue = 0, red = 0;
    // The charts follow the link live; a frame or two after the move they show it.
    EXPECT_TRUE(WaitUntil(
        [&] {
            int code = -1;
            Capture({"import", "-window", scopeWindow_, shot}, env_, 30s, &code);
            if (code != 0) return false;
            markers = PixelsOf(shot, "E67800", env_);
            blue = PixelsOf(shot, "1F77B4", env_);
            red = PixelsOf(shot, "D62728", env_);
            // Four markers close together may share columns; the least is one across 8 strips.
            return markers > 8 * 30 && blue > 1000 && red > 500;
        },
        30s))
        << "marker pixels " << markers << ", first series " << blue << ", second " << red;
    if (const char* keep = std::getenv("POISE_SCOPE_SCREENSHOT")) std::rename(shot.c_str(), keep);

    EXPECT_EQ(scope_->Stop(10s), 0) << ReadFile(dir_.File("scope.err"));
}

} // namespace
} // namespace poise::test
