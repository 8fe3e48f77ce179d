#pragma once
// The console under test: the in-memory window with TForm1 over it, and a connect helper.
#include "LoopbackPeer.h"
#include "MemoryWindow.h"
#include "Unit1.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace poise::test {

struct Console {
    MemoryWindow window;
    TForm1 form{window};

    Console() { form.FormCreate(); }

    // Points the window at the peer, connects, and lets the peer accept.
    void ConnectTo(LoopbackPeer& peer) {
        window.SetText(Cid::EditIP, "127.0.0.1");
        window.SetText(Cid::EditPort, peer.PortText());
        form.TryConnect();
        ASSERT_TRUE(form.IsLinkUp());
        ASSERT_TRUE(peer.Accept());
    }

    // One poll timer tick. What it raises goes to `Shown`, as the timer hands it to the exception
    // display, and the ticks go on.
    void Tick() {
        try {
            form.TimerTimer(Cid::Timer);
        } catch (const Exception& e) {
            Shown.push_back(e.Message());
        }
    }

    // Runs ticks until `done` holds or the wait ends.
    template <class Pred>
    bool TickUntil(Pred done, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            Tick();
        }
        return true;
    }

    std::vector<Text> Shown;
};

} // namespace poise::test
