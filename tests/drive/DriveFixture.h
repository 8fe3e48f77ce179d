#pragma once
// A console in memory whose link, once opened, ends at a loopback peer.
#include "LoopbackPeer.h"
#include "MemoryWindow.h"
#include "Unit1.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace poise::drivetest {

using test::LoopbackPeer;

// The in-memory window with tags that a test can change and a look at every text change.
class TaggedWindow final : public IWindowModel {
  public:
    std::optional<Cid> FindComponent(std::string_view name) const override {
        return mem.FindComponent(name);
    }
    Text GetText(Cid box) const override { return mem.GetText(box); }
    void SetText(Cid box, const Text& text) override {
        if (onSetText) onSetText(box, text);
        mem.SetText(box, text);
    }
    bool HasFocus(Cid box) const override { return mem.HasFocus(box); }
    void SelectAll(Cid box) override { mem.SelectAll(box); }
    void RightAlign(Cid box) override { mem.RightAlign(box); }
    int Tag(Cid component) const override {
        auto it = tags.find(component);
        return it != tags.end() ? it->second : mem.Tag(component);
    }
    void AppendLog(const Text& line) override { mem.AppendLog(line); }
    void SetPadCaption(const Text& caption) override { mem.SetPadCaption(caption); }
    PadSize GetPadSize() const override { return mem.GetPadSize(); }
    void SetTimerEnabled(bool enabled) override { mem.SetTimerEnabled(enabled); }

    MemoryWindow mem;
    std::map<Cid, int> tags;
    std::function<void(Cid, const Text&)> onSetText;
};

// Frames as they appear on the wire, one after the other.
inline std::string Wire(std::initializer_list<std::string_view> texts) {
    std::string all;
    for (auto t : texts)
        all += EncodeFrame(t);
    return all;
}

class DriveTest : public ::testing::Test {
  protected:
    // Opens the link to the peer; the log then holds "connect success".
    void Connect() {
        window.SetText(Cid::EditIP, "127.0.0.1");
        window.SetText(Cid::EditPort, peer.PortText());
        form.TryConnect();
        ASSERT_TRUE(form.IsLinkUp());
        ASSERT_TRUE(peer.Accept());
    }

    // Everything written to the peer since the last call; nothing if the link failed. A frame
    // goes to the system once the one before it is acknowledged, as the window's timer finds:
    // this flushes as the timer would.
    std::optional<std::string> Sent() {
        static constexpr std::string_view kMarker = "ZZ/end";
        form.SendFrame(Text(kMarker), false);
        const std::string marker = EncodeFrame(kMarker);
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < deadline && form.IsLinkUp();) {
            form.TCPClient.Flush();
            if (auto got = peer.TakeUntil(marker, std::chrono::milliseconds(1))) return got;
        }
        return std::nullopt;
    }

    // The log lines after the connection's own.
    std::vector<Text> Echoes() const {
        const auto& log = window.mem.Log();
        if (log.empty()) return {};
        return {log.begin() + 1, log.end()};
    }

    Text Box(Cid id) const { return window.GetText(id); }
    void SetBoxes(const Text& speed, const Text& steering) {
        window.SetText(Cid::Edit22, speed);
        window.SetText(Cid::Edit23, steering);
    }

    LoopbackPeer peer;
    TaggedWindow window;
    TForm1 form{window};
};

} // namespace poise::drivetest
