#pragma once
// The one road from a window's events to TForm1's handlers, the same for both windows. It runs
// the handler, tells whether the operator's handler held the window (the window's own work, such
// as adding to the log, does not count), decides what becomes of the input that waited
// meanwhile, and shows a failure once.
//
// A stop is never dropped. Given while a handler holds the window, it puts the drive at rest in
// the window at once, and "A0/0" goes out once, logged, as soon as a link is up: on the link that
// stayed open, or on the new one the handler made, before anything else goes out on it. Other
// presses that waited are dropped; replayed later they would act on what the operator no longer
// means (three presses of 重连, a W seconds late).
//
// A wait of the link (a connect attempt) lets the window answer once the handler has held it:
// what comes earlier waits in the queue and is delivered when a short handler ends, as any input.
#include "KeyRules.h"
#include "Layout.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>

namespace poise {

class TForm1;

// One input event as the window takes it from its queue, in the layout's terms.
struct QueuedInput {
    enum Kind : std::uint8_t {
        Character,   // a typed character, `Typed`, with the focus on `Target`
        Enter,       // the Enter key, the focus on `Target`
        Space,       // the space bar, the focus on `Target`
        OtherKey,    // any other key pressed
        LeftPress,   // the left mouse button pressed over `Target`
        OtherPress,  // another mouse button, the wheel, a context menu
        PadRelease,  // a mouse button released on the pad (anywhere while it holds the pointer)
        CaptureLost, // the pad lost the pointer without a release
    };
    Kind What = OtherKey;
    Cid Target = Cid::TCPClient;
    char32_t Typed = 0;
    bool Alt = false;
    bool Ctrl = false;
};

// Whether `input` stops the vehicle: 停止 clicked, Enter or Space on it, its letter where the
// letter clicks it (KeyRules.h), the pad's release, its lost pointer while a drag is on.
bool IsStop(const QueuedInput& input, bool dragging);

class DispatchGuard {
  public:
    using Clock = std::chrono::steady_clock;
    // A handler that ran this long held the window long enough for the operator to act again.
    static constexpr std::chrono::milliseconds kHeld{kHeldWindowMs};

    struct WindowHooks {
        // Delivers what queued up while the handler held the window, each input event through
        // Intercept first.
        std::function<void()> DeliverQueued;
        // Shows the failure; returns once the operator has acknowledged it.
        std::function<void(const std::exception_ptr&)> ShowFailure;
    };

    DispatchGuard(TForm1& form, WindowHooks hooks);
    ~DispatchGuard();
    DispatchGuard(const DispatchGuard&) = delete;
    DispatchGuard& operator=(const DispatchGuard&) = delete;

    // Runs one event of the form; false when it failed.
    bool Run(const std::function<void(TForm1&)>& event);

    // An input event the window took from its queue. While a handler holds the window (a wait
    // that lets the window answer, or the queue after a long handler), true when the window must
    // not deliver it: a press is dropped, a stop is carried out here. Otherwise false.
    bool Intercept(const QueuedInput& input);
    // An input event while a failure is shown: true for a stop (its letter with or without Alt,
    // a click on 停止), which has then reached the stop handler; the box stays open.
    bool StopThroughBox(const QueuedInput& input);

    // True while a handler holds the window or what queued meanwhile is being delivered.
    bool Holding() const { return phase_ == Phase::Running || phase_ == Phase::Draining; }
    // A stop given while the window was held that no link has taken yet.
    bool StopWaiting() const { return stopWaiting_; }

    // Marks the window's own work inside a handler (the log, drawing): it does not count as the
    // handler holding the window. A null guard marks nothing.
    class OwnWork {
      public:
        explicit OwnWork(DispatchGuard* guard) : guard_(guard), start_(Clock::now()) {}
        ~OwnWork() {
            if (guard_) guard_->ownWork_ += Clock::now() - start_;
        }
        OwnWork(const OwnWork&) = delete;
        OwnWork& operator=(const OwnWork&) = delete;

      private:
        DispatchGuard* guard_;
        Clock::time_point start_;
    };

  private:
    enum class Phase : std::uint8_t { Idle, Running, Draining, Showing };
    // The outermost handler has held the window (kHeld) by now.
    bool HeldSoFar() const;
    void HeldStop();
    void SendHeldStop();

    TForm1& form_;
    WindowHooks hooks_;
    Phase phase_ = Phase::Idle;
    int depth_ = 0;
    bool stopWaiting_ = false; // a held stop waits for a link
    bool stopSent_ = false;    // this hold's stop has gone out; more stops in it add nothing
    Clock::duration ownWork_{};
    Clock::time_point runStart_{}; // of the outermost handler
    Clock::duration runOwnWork_{}; // ownWork_ when it began
};

} // namespace poise
