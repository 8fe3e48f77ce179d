/*
 * Draws a captioned pad with a double bevel and turns the mouse events it gets into pressed, moved
 * and released signals, with positions in whole pixels relative to the widget. The handlers share
 * m_held, the buttons down as of the last press or release they reported. If the window is
 * deactivated while m_held is not empty, event() has it cleared and captureLost emitted.
 */
#include "qt/PadFrame.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <optional>

namespace poise::qt {

namespace {

std::optional<MouseButton> toButton(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return MouseButton::Left;
    case Qt::RightButton:
        return MouseButton::Right;
    case Qt::MiddleButton:
        return MouseButton::Middle;
    default:
        // Other buttons, such as Back and Forward, give no signal and leave m_held as it was.
        return std::nullopt;
    }
}

ShiftState toShift(const QMouseEvent* e) {
    ShiftState s;
    s.Shift = e->modifiers() & Qt::ShiftModifier;
    s.Alt = e->modifiers() & Qt::AltModifier;
    s.Ctrl = e->modifiers() & Qt::ControlModifier;
    // Qt's buttons() is the state after the event: a press includes its own button, a release no
    // longer does.
    s.Left = e->buttons() & Qt::LeftButton;
    s.Right = e->buttons() & Qt::RightButton;
    s.Middle = e->buttons() & Qt::MiddleButton;
    return s;
}

// Rounds down rather than towards zero: during a drag past the left edge, -0.5 becomes -1, not 0,
// which would count as inside.
int pixel(qreal v) {
    return static_cast<int>(std::floor(v));
}

} // namespace

PadFrame::PadFrame(QWidget* parent) : QFrame(parent) {
    // Moves count with no button held as well; a press never takes the keyboard focus.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

void PadFrame::setCaption(const QString& caption) {
    if (caption == m_caption) return;
    m_caption = caption;
    update();
}

// Clearing m_held before the signal means a second call emits nothing.
void PadFrame::cancelDrag() {
    if (m_held == Qt::NoButton) return;
    m_held = Qt::NoButton;
    emit captureLost();
}

void PadFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    auto bevel = [&p](QRect r, const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn second, so the top right and bottom left corners take this colour.
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    };
    bevel(rect(), light, shadow);                        // raised outer bevel
    bevel(rect().adjusted(1, 1, -1, -1), shadow, light); // lowered inner bevel
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, m_caption);
}

void PadFrame::mousePressEvent(QMouseEvent* e) {
    const auto button = toButton(e->button());
    if (!button) return;
    // Qt keeps delivering to this widget until every button is up, wherever the pointer goes.
    m_held = e->buttons();
    emit pressed(*button, toShift(e), pixel(e->position().x()), pixel(e->position().y()));
}

void PadFrame::mouseMoveEvent(QMouseEvent* e) {
    emit moved(toShift(e), pixel(e->position().x()), pixel(e->position().y()));
}

void PadFrame::mouseReleaseEvent(QMouseEvent* e) {
    const auto button = toButton(e->button());
    if (!button) return;
    m_held = e->buttons();
    emit released(*button, toShift(e), pixel(e->position().x()), pixel(e->position().y()));
}

bool PadFrame::event(QEvent* e) {
    // The window lost the activation: the release will not come here.
    if (e->type() == QEvent::WindowDeactivate) cancelDrag();
    return QFrame::event(e);
}

} // namespace poise::qt
