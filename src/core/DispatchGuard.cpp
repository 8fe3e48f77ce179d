#include "DispatchGuard.h"

#include "Events.h"
#include "KeyRules.h"
#include "Unit1.h"

namespace poise {

namespace {

bool IsPress(const QueuedInput& input) {
    return input.What != QueuedInput::PadRelease && input.What != QueuedInput::CaptureLost;
}

} // namespace

bool IsStop(const QueuedInput& input, bool dragging) {
    switch (input.What) {
    case QueuedInput::Character: {
        const CharacterRoute route =
            RouteCharacter(input.Target, input.Typed, input.Alt, input.Ctrl);
        return route.What == CharacterRoute::Mnemonic && route.Button == Cid::BtnStop;
    }
    case QueuedInput::Enter:
        return input.Target == Cid::BtnStop &&
               RouteKey(input.Target, NavigationKey::Enter, false, false) == KeyRoute::ClickFocused;
    case QueuedInput::Space:
    case QueuedInput::LeftPress:
        return input.Target == Cid::BtnStop;
    case QueuedInput::PadRelease:
        return true; // a release stops, drag or no drag
    case QueuedInput::CaptureLost:
        return dragging;
    case QueuedInput::OtherKey:
    case QueuedInput::OtherPress:
        break;
    }
    return false;
}

DispatchGuard::DispatchGuard(TForm1& form, WindowHooks hooks)
    : form_(form), hooks_(std::move(hooks)) {
    form_.OnConnected = [this] {
        if (stopWaiting_) SendHeldStop();
    };
    // Until the handler has held the window, what comes meanwhile waits in the queue as it
    // always has and is delivered when the handler ends; from then on the window answers.
    form_.TCPClient.SetWaitingHook([this] { return !HeldSoFar() || form_.PumpWindow(); });
}

DispatchGuard::~DispatchGuard() {
    form_.OnConnected = nullptr;
    form_.WaitThroughWindow();
}

bool DispatchGuard::HeldSoFar() const {
    return depth_ > 0 && Clock::now() - runStart_ - (ownWork_ - runOwnWork_) >= kHeld;
}

bool DispatchGuard::Run(const std::function<void(TForm1&)>& event) {
    const Phase outer = phase_;
    const bool outermost = depth_ == 0;
    ++depth_;
    struct Restore {
        DispatchGuard& g;
        Phase phase;
        ~Restore() {
            g.phase_ = phase;
            --g.depth_;
        }
    } restore{*this, outer};
    phase_ = Phase::Running;

    const Clock::duration ownBefore = ownWork_;
    const Clock::time_point start = Clock::now();
    if (outermost) {
        runStart_ = start;
        runOwnWork_ = ownBefore;
    }
    std::exception_ptr failure;
    try {
        event(form_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (outermost) {
        const Clock::duration held = Clock::now() - start - (ownWork_ - ownBefore);
        // Before a message box too, so that a queued Enter cannot close it unseen.
        if (held >= kHeld && hooks_.DeliverQueued) {
            phase_ = Phase::Draining;
            hooks_.DeliverQueued();
        }
        // The hold is over: a stop given during it goes out now if the link is there for it.
        if (stopWaiting_ && form_.IsLinkUp()) {
            phase_ = Phase::Draining;
            try {
                SendHeldStop();
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        stopSent_ = false;
    }
    if (!failure) return true;
    phase_ = Phase::Showing;
    if (hooks_.ShowFailure) hooks_.ShowFailure(failure);
    return false;
}

bool DispatchGuard::Intercept(const QueuedInput& input) {
    if (!Holding()) return false;
    if (IsStop(input, form_.IsDragging())) {
        HeldStop();
        return true;
    }
    return IsPress(input);
}

bool DispatchGuard::StopThroughBox(const QueuedInput& input) {
    bool stop = false;
    if (input.What == QueuedInput::LeftPress)
        stop = input.Target == Cid::BtnStop;
    else if (input.What == QueuedInput::Character)
        // The box's own button has the focus, and a button takes no text: the letter alone is
        // the mnemonic there, as with Alt.
        stop = !input.Ctrl && MnemonicButton(input.Typed) == Cid::BtnStop;
    if (!stop) return false;
    Run([](TForm1& f) { RaiseClick(f, Cid::BtnStop); });
    return true;
}

void DispatchGuard::HeldStop() {
    form_.RestDrive();
    if (stopSent_) return;
    stopWaiting_ = true;
    // While the handler runs, the link may be about to change; it goes out when the hold ends
    // or the handler's connect succeeds.
    if (phase_ == Phase::Draining && form_.IsLinkUp())
        Run([this](TForm1&) {
            if (stopWaiting_) SendHeldStop();
        });
}

void DispatchGuard::SendHeldStop() {
    stopWaiting_ = false;
    stopSent_ = true;
    form_.SendFrame("A0/0", true, SendKind::Stop);
}

} // namespace poise
