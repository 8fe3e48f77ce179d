// The window's keyboard rules, all in one event filter: mnemonic letters, Enter and the arrow
// keys on buttons, and typed characters that reach the key handlers before the widget sees them.
#include "Events.h"
#include "Unit1.h"
#include "qt/QtWindow.h"
#include "qt/TextCodec.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace poise::qt {

namespace {

bool takesCharacters(Kind kind) {
    return kind == Kind::TEdit || kind == Kind::TMemo;
}

bool typesText(const QKeyEvent* e) {
    const QString text = e->text();
    return !text.isEmpty() && text.front().isPrint();
}

// Enter is character 13 whichever Enter key it was.
QString typedText(const QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return QStringLiteral("\r");
    return e->text();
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

std::optional<Cid> QtWindow::mnemonicTarget(const QKeyEvent* e) const {
    const int key = e->key();
    if (key < Qt::Key_A || key > Qt::Key_Z) return std::nullopt;
    return m_mnemonics[static_cast<std::size_t>(key - Qt::Key_A)];
}

bool QtWindow::handleKey(Cid focused, QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool alt = mods & Qt::AltModifier;
    const bool ctrl = mods & (Qt::ControlModifier | Qt::MetaModifier);
    const Kind kind = Def(focused).Type;

    // A mnemonic with Alt works from anywhere; alone, only where typed letters are not text.
    // Either way it is served before the focused control's own key handler.
    if (const auto target = mnemonicTarget(e); target && !ctrl) {
        if (alt || !takesCharacters(kind)) {
            click(*target);
            return true;
        }
    }
    if (takesCharacters(kind)) {
        if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) return false;
        // Alt with a letter or digit is a command key, never text: a stray Alt+1 must not
        // change the value that the next Enter sends.
        if (alt) return !ctrl && typesText(e);
        return raiseTyped(focused, typedText(e));
    }

    // A button or the pad.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (kind == Kind::TButton) click(focused);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (alt) return false;
        moveFocus(focused, -1);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (alt) return false;
        moveFocus(focused, +1);
        return true;
    case Qt::Key_Escape:
        return true; // there is no cancel button
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    case Qt::Key_Space:
        // The character reaches the key handler; the button clicks on release as usual.
        if (!alt) raiseTyped(focused, typedText(e));
        return false;
    default:
        break;
    }
    if (alt) return false;
    return raiseTyped(focused, typedText(e));
}

// Typed characters go to the sender's key handler one code-page byte at a time. True when they
// must not reach the widget: a handler set a byte to 0, or failed.
bool QtWindow::raiseTyped(Cid sender, const QString& typed) {
    if (Def(sender).On.OnKeyPress == Handler::None || typed.isEmpty()) return false;
    const Text bytes = fromDisplay(typed);
    bool swallow = false;
    for (char byte : bytes) {
        char key = byte;
        if (!dispatch([&](TForm1& f) { RaiseKeyPress(f, sender, key); })) return true;
        if (key == 0) swallow = true;
    }
    return swallow;
}

void QtWindow::click(Cid id) {
    if (QPushButton* b = button(id)) b->click();
}

// To the previous or next control in tab order, whether it is a tab stop or not.
void QtWindow::moveFocus(Cid from, int step) {
    std::vector<const ComponentDef*> order;
    for (const ComponentDef& def : Components()) {
        const QWidget* w = widget(def.Id);
        if (def.TabOrder >= 0 && w && w->isEnabled() && w->isVisibleTo(this)) order.push_back(&def);
    }
    std::sort(order.begin(), order.end(),
              [](auto* a, auto* b) { return a->TabOrder < b->TabOrder; });
    const auto at =
        std::find_if(order.begin(), order.end(), [from](auto* d) { return d->Id == from; });
    if (at == order.end()) return;
    const auto n = static_cast<std::ptrdiff_t>(order.size());
    const std::ptrdiff_t next = ((at - order.begin()) + step % n + n) % n;
    widget(order[static_cast<std::size_t>(next)]->Id)
        ->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

} // namespace poise::qt
