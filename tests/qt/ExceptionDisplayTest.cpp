// The default exception display: what every failure of a handler shows, and what keeps going
// while it is open.
#include "QtConsole.h"
#include "platform/Exceptions.h"
#include "qt/PadFrame.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSignalSpy>

#include <stdexcept>

using namespace poise;
using namespace poise::qttest;

Q_DECLARE_METATYPE(poise::Text)

class ExceptionDisplayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QtConsole> c;

    bool fail(const Text& message) {
        return c->window.dispatch([&](TForm1&) { throw Exception(message); });
    }

  private slots:
    void init() {
        c = std::make_unique<QtConsole>();
        QVERIFY(c->showActive());
    }
    void cleanup() { c.reset(); }

    // The message gets a closing "." unless it is empty or ends in "." or a lower code.
    void messageRule_data() {
        QTest::addColumn<Text>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << Text("Floating point overflow") << "Floating point overflow.";
        QTest::newRow("digit") << Text("Socket Error # 10054") << "Socket Error # 10054.";
        QTest::newRow("CJK") << Text("\xe4\xb8\xad") << "中.";
        QTest::newRow("slash") << Text("a/") << "a/.";
        QTest::newRow("full stop")
            << Text("Connection Closed Gracefully.") << "Connection Closed Gracefully.";
        QTest::newRow("bang") << Text("stop!") << "stop!";
        QTest::newRow("space") << Text("x ") << "x ";
        QTest::newRow("line break") << Text("x\r\n") << "x\r\n";
        QTest::newRow("hyphen") << Text("x-") << "x-";
        QTest::newRow("empty") << Text() << "";
    }
    void messageRule() {
        QFETCH(Text, message);
        QFETCH(QString, shown);
        QVERIFY(!fail(message));
        QCOMPARE(c->presenter.shown.size(), std::size_t(1));
        QCOMPARE(c->presenter.shown[0].caption, QStringLiteral("Poise"));
        QCOMPARE(c->presenter.shown[0].text, shown);
    }

    void whatIsThrownDecidesTheMessage() {
        c->window.dispatch([](TForm1&) { throw std::runtime_error("bad state"); });
        c->window.dispatch([](TForm1&) { throw 42; });
        QCOMPARE(c->presenter.shown.size(), std::size_t(2));
        QCOMPARE(c->presenter.shown[0].text, QStringLiteral("bad state."));
        QCOMPARE(c->presenter.shown[1].text, QString());
    }

    // A real handler's failure, raised by a click, is shown and the program carries on.
    void aHandlerFailureFromAClick() {
        c->window.SetText(Cid::Edit22, "abc");
        c->button(Cid::BtnForward)->click();
        QCOMPARE(c->presenter.shown.size(), std::size_t(1));
        QCOMPARE(c->presenter.shown[0].text,
                 QStringLiteral("'abc' is not a valid floating point value."));
        QCOMPARE(c->box(Cid::Edit22)->text(), QStringLiteral("abc"));
        c->window.SetText(Cid::Edit22, "1");
        c->button(Cid::BtnForward)->click();
        QCOMPARE(c->box(Cid::Edit22)->text(), QStringLiteral("15"));
        QCOMPARE(c->presenter.shown.size(), std::size_t(1));
    }

    // While the box is open the poll timer keeps ticking, and no box counts as focused, so
    // even the box the operator was in takes its value.
    void ticksGoOnWhileItIsOpen() {
        test::LoopbackPeer peer;
        QVERIFY(c->connectTo(peer));
        c->box(Cid::Edit01)->setFocus();
        QTRY_VERIFY(c->window.HasFocus(Cid::Edit01));
        bool focusWhileOpen = true;
        bool arrived = false;
        c->presenter.whileOpen = [&] {
            focusWhileOpen = c->window.HasFocus(Cid::Edit01);
            peer.SendFrame("01/7.5");
            arrived = spinUntil([&] { return c->box(Cid::Edit01)->text() == "7.5"; });
        };
        fail("boom");
        QVERIFY(!focusWhileOpen);
        QVERIFY(arrived);
        // Closed again: the focus is back where it was and counts again.
        QCOMPARE(c->name(c->focused()), QStringLiteral("Edit01"));
        QVERIFY(c->window.HasFocus(Cid::Edit01));
    }

    // A failure while a box is open opens a further box above it.
    void aFailureWhileOpenOpensAnotherBox() {
        bool nestedOpen = false;
        c->presenter.whileOpen = [&] {
            QVERIFY(c->display.isOpen());
            c->presenter.whileOpen = [&] { nestedOpen = c->display.isOpen(); };
            fail("second");
        };
        fail("first");
        QVERIFY(nestedOpen);
        QVERIFY(!c->display.isOpen());
        QCOMPARE(c->presenter.shown.size(), std::size_t(2));
        QCOMPARE(c->presenter.shown[0].text, QStringLiteral("first."));
        QCOMPARE(c->presenter.shown[1].text, QStringLiteral("second."));
    }

    // The previously active window and focus come back when the box closes.
    void focusIsRestored() {
        c->box(Cid::EditPort)->setFocus();
        QTRY_COMPARE(c->name(c->focused()), QStringLiteral("EditPort"));
        QWidget stealer;
        c->presenter.whileOpen = [&] {
            stealer.show();
            stealer.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&stealer));
        };
        fail("x");
        QTRY_VERIFY(c->window.isActiveWindow());
        QCOMPARE(c->name(c->focused()), QStringLiteral("EditPort"));
    }

    // A failure during a drag takes the pointer away: the drag ends with its stop, and moves
    // afterwards no longer drive.
    void aFailureEndsADrag() {
        qt::PadFrame* pad = c->window.pad();
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(pad, QPoint(1, 1));
        QCOMPARE(c->box(Cid::Edit22)->text(), QStringLiteral("138"));
        bool draggingWhileOpen = true;
        c->presenter.whileOpen = [&] { draggingWhileOpen = c->form.IsDragging(); };
        fail("send failed");
        QVERIFY(!draggingWhileOpen);
        QVERIFY(!pad->isDragging());
        QCOMPARE(c->box(Cid::Edit22)->text(), QStringLiteral("0"));
        QCOMPARE(pad->caption(), QStringLiteral("."));
        QTest::mouseMove(pad, QPoint(1, 1));
        QCOMPARE(c->box(Cid::Edit22)->text(), QStringLiteral("0"));
    }

    // The real box: modal, stop icon, one OK button, the title as caption; the timer ticks on
    // in its own event loop until OK is pressed.
    void theMessageBox() {
        qt::MessageBoxPresenter real;
        qt::ExceptionDisplay display(QStringLiteral("Poise"), real);
        QSignalSpy ticks(&c->window.timer(), &QTimer::timeout);
        c->window.SetTimerEnabled(true);
        QMessageBox* seen = nullptr;
        int ticksWhileOpen = 0;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            const int before = ticks.count();
            QTRY_VERIFY(ticks.count() >= before + 3);
            ticksWhileOpen = ticks.count() - before;
            QCOMPARE(seen->windowTitle(), QStringLiteral("Poise"));
            QCOMPARE(seen->text(), QStringLiteral("Host not found: x."));
            QCOMPARE(seen->icon(), QMessageBox::Critical);
            QCOMPARE(seen->buttons().size(), 1);
            QCOMPARE(seen->standardButton(seen->buttons().first()), QMessageBox::Ok);
            QVERIFY(seen->isModal());
            seen->buttons().first()->click();
        });
        display.show("Host not found: x");
        QVERIFY(seen);
        QVERIFY(ticksWhileOpen >= 3);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // An Enter already on its way when the box opens does not close it; one pressed once the
    // operator can have seen the box does.
    void theMessageBoxIgnoresKeysAtFirst() {
        qt::MessageBoxPresenter real;
        qt::ExceptionDisplay display(QStringLiteral("Poise"), real);
        bool earlyEnterIgnored = false;
        qint64 closedAfterMs = -1;
        QTimer::singleShot(0, [&] {
            QMessageBox* box = nullptr;
            QTRY_VERIFY(box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            QElapsedTimer open;
            open.start();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            earlyEnterIgnored = QApplication::activeModalWidget() == box;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    if (QApplication::activeModalWidget() != box) return true;
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                    return QApplication::activeModalWidget() != box;
                }(),
                5000);
            closedAfterMs = open.elapsed();
        });
        display.show("Socket Error # 10054\r\nConnection reset by peer.");
        QVERIFY(earlyEnterIgnored);
        QVERIFY(closedAfterMs >= 0);
        QVERIFY(closedAfterMs < 5000);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(ExceptionDisplayTest)
#include "ExceptionDisplayTest.moc"
