// The program from start to end, in-process: creation, the window shown, closing, and a
// failure before the window is shown. Every run returns 0.
#include "app/Console.h"
#include "QtConsole.h"

#include <QFileInfo>

using namespace poise;
using namespace poise::qttest;

class ConsoleTest : public QObject {
    Q_OBJECT
  private slots:
    // Shown with the focus in EditSend; closing the window runs FormClose, which closes the
    // link, and ends the event loop.
    void runsUntilTheWindowCloses() {
        RecordingPresenter presenter;
        test::LoopbackPeer peer;
        bool shown = false, focusInEditSend = false, aligned = false;
        app::ConsoleOptions options;
        options.presenter = &presenter;
        options.shown = [&](qt::QtWindow& w) {
            shown = w.isVisible();
            QTimer::singleShot(0, &w, [&] {
                QVERIFY(QTest::qWaitForWindowActive(&w));
                focusInEditSend = QApplication::focusWidget() == w.widget(Cid::EditSend);
                aligned = w.box(Cid::Edit81)->alignment() & Qt::AlignRight;
                w.SetText(Cid::EditIP, "127.0.0.1");
                w.SetText(Cid::EditPort, peer.PortText());
                w.button(Cid::BtnReconnect)->click();
                QVERIFY(peer.Accept());
                w.close();
            });
        };
        QCOMPARE(app::runConsole(options), 0);
        QVERIFY(shown);
        QVERIFY(focusInEditSend);
        QVERIFY(aligned);
        QVERIFY(peer.SeesOrderlyClose());
        QVERIFY(presenter.shown.empty());
    }

    // A component that cannot be created: the failure is shown under the title taken from the
    // program file, the window never appears, and the result is still 0.
    void aFailureBeforeTheWindowIsShown() {
        RecordingPresenter presenter;
        bool shown = false;
        app::ConsoleOptions options;
        options.presenter = &presenter;
        options.serial = UnavailableDevice();
        options.shown = [&](qt::QtWindow&) { shown = true; };
        QCOMPARE(app::runConsole(options), 0);
        QVERIFY(!shown);
        QCOMPARE(presenter.shown.size(), std::size_t(1));
        QCOMPARE(presenter.shown[0].caption, QStringLiteral("qt_console_test"));
        QCOMPARE(presenter.shown[0].text, QStringLiteral("Class not registered."));
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!w->isVisible());
    }
};

QTEST_MAIN(ConsoleTest)
#include "ConsoleTest.moc"
