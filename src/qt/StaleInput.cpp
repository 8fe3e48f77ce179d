#include "qt/StaleInput.h"

#include <QCoreApplication>
#include <QEvent>

namespace poise::qt {

namespace {

class PressFilter final : public QObject {
  public:
    int dropped = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            ++dropped;
            return true;
        default:
            return false;
        }
    }
};

} // namespace

void dropStaleInput() {
    PressFilter filter;
    QCoreApplication::instance()->installEventFilter(&filter);
    // Window-system input reaches the widgets over more than one pass of the loop; go on until
    // two passes in a row bring nothing more.
    for (int pass = 0, quiet = 0; pass < 20 && quiet < 2; ++pass) {
        const int before = filter.dropped;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        quiet = filter.dropped == before ? quiet + 1 : 0;
    }
    QCoreApplication::instance()->removeEventFilter(&filter);
}

} // namespace poise::qt
