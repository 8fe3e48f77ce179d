#pragma once
// The console under test on the offscreen platform: the Qt window with TForm1 over it, built
// and created as the program does, with a stand-in for the modal message box.
#include "Events.h"
#include "LoopbackPeer.h"
#include "Unit1.h"
#include "qt/ExceptionDisplay.h"
#include "qt/LogView.h"
#include "qt/QtWindow.h"
#include "qt/TextCodec.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <utility>
#include <vector>

namespace poise::qttest {

// Records what the display was asked to show. `whileOpen` runs while the "box" is up, as the
// real box's own event loop would run.
class RecordingPresenter final : public qt::IMessagePresenter {
  public:
    struct Shown {
        QString caption;
        QString text;
    };
    std::vector<Shown> shown;
    std::function<void()> whileOpen;

    void showError(const QString& caption, const QString& text) override {
        shown.push_back({caption, text});
        if (auto run = std::exchange(whileOpen, nullptr)) run();
    }
};

// Spins the event loop, like a modal box does, until `done` holds or the wait ends.
inline bool spinUntil(const std::function<bool()>& done, int waitMs = 5000) {
    return QTest::qWaitFor(done, waitMs);
}

struct QtConsole {
    RecordingPresenter presenter;
    qt::ExceptionDisplay display{QStringLiteral("Poise"), presenter};
    qt::QtWindow window{display};
    TForm1 form{window};

    explicit QtConsole(bool create = true) {
        window.attach(form);
        if (create) window.dispatch([](TForm1& f) { RaiseCreate(f); });
    }
    ~QtConsole() { window.detach(); }

    bool showActive() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QLineEdit* box(Cid id) const { return window.box(id); }
    QPushButton* button(Cid id) const { return window.button(id); }
    QWidget* focused() const { return QApplication::focusWidget(); }
    QString name(const QWidget* w) const { return w ? w->objectName() : QStringLiteral("<none>"); }
    QString logText() const { return window.log()->toPlainText(); }
    QString lastLogLine() const { return logText().section(u'\n', -1); }

    // Points the window at the peer and connects as the reconnect button does.
    bool connectTo(test::LoopbackPeer& peer) {
        window.SetText(Cid::EditIP, "127.0.0.1");
        window.SetText(Cid::EditPort, peer.PortText());
        button(Cid::BtnReconnect)->click();
        return form.IsLinkUp() && peer.Accept();
    }
};

} // namespace poise::qttest
