#pragma once
// Input given while a handler holds the window (a connect attempt can take 21 s) goes to the
// dispatch guard before any widget sees it: a stop is carried out, every other press is dropped,
// and releases, moves and drawing go on as usual.
#include "DispatchGuard.h"

#include <QObject>

#include <functional>
#include <optional>

class QEvent;

namespace poise::qt {

// The component an object belongs to, if any.
using ComponentOf = std::function<std::optional<Cid>(const QObject*)>;

// A Qt input event in the guard's terms; nothing for events that press nothing (releases,
// moves, drawing, ...).
std::optional<QueuedInput> queuedInputOf(const ComponentOf& componentOf, const QObject* watched,
                                         const QEvent* event);

// Watches every object of the application while it lives.
class HeldInputFilter final : public QObject {
  public:
    HeldInputFilter(DispatchGuard& guard, ComponentOf componentOf);
    ~HeldInputFilter() override;
    // Input events kept from the widgets so far.
    int taken() const { return m_taken; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    DispatchGuard& m_guard;
    ComponentOf m_componentOf;
    int m_taken = 0;
};

// Delivers what has queued up, through a held-input filter.
void deliverQueuedInput(DispatchGuard& guard, const ComponentOf& componentOf);

} // namespace poise::qt
