#include "qt/StaleInput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace poise::qt {

std::optional<QueuedInput> queuedInputOf(const ComponentOf& componentOf, const QObject* watched,
                                         const QEvent* event) {
    // The component itself or the widget it is made of (a scroll area's viewport).
    const auto target = [&] {
        for (const QObject* o = watched; o; o = o->parent()) {
            if (const auto id = componentOf(o)) return *id;
            if (const auto* w = qobject_cast<const QWidget*>(o); w && w->isWindow()) break;
        }
        return Cid::TCPClient; // none of the window's: a button-like control (a message box's)
    };
    QueuedInput in;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* e = static_cast<const QKeyEvent*>(event);
        in.Target = target();
        in.Alt = e->modifiers() & Qt::AltModifier;
        in.Ctrl = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            in.What = QueuedInput::Enter;
        } else if (e->key() == Qt::Key_Space) {
            in.What = QueuedInput::Space;
        } else if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
            // A letter key is its letter whatever the layout and Shift make of it.
            in.What = QueuedInput::Character;
            in.Typed = U'A' + static_cast<char32_t>(e->key() - Qt::Key_A);
        } else if (const QList<uint> text = e->text().toUcs4(); !text.isEmpty()) {
            in.What = QueuedInput::Character;
            in.Typed = text.front();
        }
        return in;
    }
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
        // The key press itself follows, or the text it made was never a stop.
        return in;
    case QEvent::MouseButtonPress: {
        const auto* e = static_cast<const QMouseEvent*>(event);
        in.What = e->button() == Qt::LeftButton ? QueuedInput::LeftPress : QueuedInput::OtherPress;
        in.Target = target();
        return in;
    }
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        in.What = QueuedInput::OtherPress;
        return in;
    default:
        return std::nullopt;
    }
}

HeldInputFilter::HeldInputFilter(DispatchGuard& guard, ComponentOf componentOf)
    : m_guard(guard), m_componentOf(std::move(componentOf)) {
    QCoreApplication::instance()->installEventFilter(this);
}

HeldInputFilter::~HeldInputFilter() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool HeldInputFilter::eventFilter(QObject* watched, QEvent* event) {
    const std::optional<QueuedInput> in = queuedInputOf(m_componentOf, watched, event);
    if (!in || !m_guard.Intercept(*in)) return false;
    ++m_taken;
    return true;
}

void deliverQueuedInput(DispatchGuard& guard, const ComponentOf& componentOf) {
    const HeldInputFilter filter(guard, componentOf);
    // Window-system input reaches the widgets over more than one pass of the loop; go on until
    // two passes in a row bring nothing more.
    for (int pass = 0, quiet = 0; pass < 20 && quiet < 2; ++pass) {
        const int before = filter.taken();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        quiet = filter.taken() == before ? quiet + 1 : 0;
    }
}

} // namespace poise::qt
