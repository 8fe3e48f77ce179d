// The window's keyboard rules, all in one event filter: mnemonic letters, Enter and the arrow
// keys on buttons, and typed characters that reach the key handlers before the widget sees them.
#include "Events.h"
#include "KeyRules.h"
#include "Unit1.h"
#include "qt/QtWindow.h"
#include "qt/TextCodec.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace poise::qt {

namespace {

// Enter is character 13 whichever Enter key it was.
QString typedText(const QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return QStringLiteral("\r");
    return e->text();
}

std::optional<NavigationKey> navigationKey(const QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return NavigationKey::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return NavigationKey::Enter;
    case Qt::Key_Escape:
        return NavigationKey::Escape;
    case Qt::Key_Left:
        return NavigationKey::Left;
    case Qt::Key_Up:
        return NavigationKey::Up;
    case Qt::Key_Right:
        return NavigationKey::Right;
    case Qt::Key_Down:
        return NavigationKey::Down;
    default:
        return std::nullopt;
    }
}

char32_t firstCharacter(const QString& text) {
    const QList<uint> points = text.toUcs4();
    return points.isEmpty() ? 0 : points.front();
}

} // namespace

bool QtWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::InputMethod)
        return QWidget::eventFilter(watched, event);
    const auto id = componentOf(watched);
    if (!id) return QWidget::eventFilter(watched, event);
    if (type == QEvent::InputMethod) {
        // Text composed by an input method is typed text as well.
        const QString commit = static_cast<QInputMethodEvent*>(event)->commitString();
        return !commit.isEmpty() && raiseTyped(*id, commit);
    }
    return handleKey(*id, static_cast<QKeyEvent*>(event));
}

// The core's keyboard rules (KeyRules.h) over Qt's key events. True when the event must not
// reach the widget.
bool QtWindow::handleKey(Cid focused, QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & (Qt::ControlModifier | Qt::MetaModifier);

    // A letter key is its letter whatever the layout and Shift make of it. A mnemonic is served
    // before the focused control's own key handler.
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        const char32_t letter = U'A' + static_cast<char32_t>(e->key() - Qt::Key_A);
        const CharacterRoute route = RouteCharacter(focused, letter, alt, ctrl);
        if (route.What == CharacterRoute::Mnemonic) {
            click(route.Button);
            return true;
        }
    }
    if (const auto key = navigationKey(e)) {
        switch (RouteKey(focused, *key, shift || e->key() == Qt::Key_Backtab, alt)) {
        case KeyRoute::Control:
            break;
        case KeyRoute::Swallow:
            return true;
        case KeyRoute::ClickFocused:
            click(focused);
            return true;
        case KeyRoute::Previous:
            moveFocus(focused, -1);
            return true;
        case KeyRoute::Next:
            moveFocus(focused, +1);
            return true;
        case KeyRoute::PreviousTabStop:
        case KeyRoute::NextTabStop:
            return false; // Qt's own tab chain is set in the stored order
        }
    }
    const QString text = typedText(e);
    if (text.isEmpty()) return false;
    // Alt with a key that types nothing is the system's (Alt+F4, ...).
    if (alt && !text.front().isPrint()) return false;
    const CharacterRoute route = RouteCharacter(focused, firstCharacter(text), alt, ctrl);
    switch (route.What) {
    case CharacterRoute::Mnemonic:
        click(route.Button);
        return true;
    case CharacterRoute::Swallow:
        return true;
    case CharacterRoute::KeyHandler:
        break;
    }
    // Space reaches a button's key handler, and the button clicks on release as usual.
    return raiseTyped(focused, text);
}

// True when the characters must not reach the widget (Events.h).
bool QtWindow::raiseTyped(Cid sender, const QString& typed) {
    return RaiseTyped(sender, fromDisplay(typed),
                      [this](const auto& event) { return dispatch(event); });
}

void QtWindow::click(Cid id) {
    if (QPushButton* b = button(id)) b->click();
}

// To the previous or next control in tab order, whether it is a tab stop or not.
void QtWindow::moveFocus(Cid from, int step) {
    if (const auto to = StepInTabOrder(from, step, false))
        widget(*to)->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

} // namespace poise::qt
