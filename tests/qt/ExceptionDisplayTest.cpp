// The default exception display: what every failure of a handler shows, and what keeps going
// while it is open.
#include "QtConsole.h"
#include "link/Frame.h"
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

namespace {

// The message box that is open, if any.
QMessageBox* openMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// A click as the window system brings it, which a window that takes no input never sees.
void systemClick(QWidget* target) {
    QWidget* window = target->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      target->mapTo(window, target->rect().center()));
}

// The console as the program builds it, with the real message box.
struct RealBoxConsole {
    qt::MessageBoxPresenter presenter;
    qt::ExceptionDisplay display{QStringLiteral("Poise"), presenter};
    qt::QtWindow window{display};
    TForm1 form{window};
    RealBoxConsole() {
        window.attach(form);
        window.dispatch([](TForm1& f) { RaiseCreate(f); });
    }
    ~RealBoxConsole() { window.detach(); }
};

} // namespace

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

    // The real box: the other window takes no clicks, stop icon, one OK button, the title as
    // caption; the timer ticks on in its own event loop until OK is pressed.
    void theMessageBox() {
        qt::MessageBoxPresenter real;
        qt::ExceptionDisplay display(QStringLiteral("Poise"), real);
        QSignalSpy ticks(&c->window.timer(), &QTimer::timeout);
        c->window.SetTimerEnabled(true);
        QMessageBox* seen = nullptr;
        int ticksWhileOpen = 0;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(seen = openMessageBox());
            const int before = ticks.count();
            QTRY_VERIFY(ticks.count() >= before + 3);
            ticksWhileOpen = ticks.count() - before;
            QCOMPARE(seen->windowTitle(), QStringLiteral("Poise"));
            QCOMPARE(seen->text(), QStringLiteral("Host not found: x."));
            QCOMPARE(seen->icon(), QMessageBox::Critical);
            QCOMPARE(seen->buttons().size(), 1);
            QCOMPARE(seen->standardButton(seen->buttons().first()), QMessageBox::Ok);
            const QString speed = c->box(Cid::Edit22)->text();
            systemClick(c->button(Cid::BtnForward));
            QCOMPARE(c->box(Cid::Edit22)->text(), speed);
            QCOMPARE(openMessageBox(), seen);
            seen->buttons().first()->click();
        });
        display.show("Host not found: x");
        QVERIFY(seen);
        QVERIFY(ticksWhileOpen >= 3);
        QVERIFY(!openMessageBox());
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
            QTRY_VERIFY(box = openMessageBox());
            QElapsedTimer open;
            open.start();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            earlyEnterIgnored = openMessageBox() == box;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    if (openMessageBox() != box) return true;
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                    return openMessageBox() != box;
                }(),
                5000);
            closedAfterMs = open.elapsed();
        });
        display.show("Socket Error # 10054\r\nConnection reset by peer.");
        QVERIFY(earlyEnterIgnored);
        QVERIFY(closedAfterMs >= 0);
        QVERIFY(closedAfterMs < 5000);
        QVERIFY(!openMessageBox());
    }

    // While the box is open, from its first moment on, a stop still reaches the vehicle: its
    // letter with or without Alt, a click on 停止. Nothing else gets through, and the box stays.
    void aStopGoesThroughTheMessageBox() {
        c.reset();
        RealBoxConsole r;
        r.window.show();
        r.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&r.window));
        test::LoopbackPeer peer;
        r.window.SetText(Cid::EditIP, "127.0.0.1");
        r.window.SetText(Cid::EditPort, peer.PortText());
        r.window.button(Cid::BtnReconnect)->click();
        QVERIFY(peer.Accept());
        r.window.SetText(Cid::Edit22, "x");
        r.window.SetText(Cid::Edit23, "30");
        bool stayedOpen = false;
        QTimer::singleShot(0, [&] {
            QMessageBox* box = nullptr;
            QTRY_VERIFY(box = openMessageBox());
            QVERIFY(QTest::qWaitForWindowActive(box));
            // The box leaves 停止 in view.
            QWidget* stop = r.window.button(Cid::BtnStop);
            QVERIFY(!box->frameGeometry().intersects(
                QRect(stop->mapToGlobal(QPoint(0, 0)), stop->size())));
            QTest::keyClick(box->windowHandle(), Qt::Key_G, Qt::AltModifier);
            QTest::keyClick(box->windowHandle(), Qt::Key_G);
            systemClick(r.window.button(Cid::BtnStop));
            // Not stops: the letters of the other buttons, a click on one.
            QTest::keyClick(box->windowHandle(), Qt::Key_W);
            QTest::keyClick(box->windowHandle(), Qt::Key_A, Qt::AltModifier);
            systemClick(r.window.button(Cid::BtnTurnRight));
            stayedOpen = openMessageBox() == box;
            box->buttons().first()->click();
        });
        systemClick(r.window.button(Cid::BtnForward)); // 'x' is no number: the box opens
        QVERIFY(stayedOpen);
        QVERIFY(!openMessageBox());
        QCOMPARE(r.window.box(Cid::Edit23)->text(), QStringLiteral("0"));
        r.form.SendFrame("A1/1", false);
        const Text stop = EncodeFrame("A0/0");
        QCOMPARE(QByteArray::fromStdString(peer.TakeUntil(EncodeFrame("A1/1")).value_or("none")),
                 QByteArray::fromStdString(stop + stop + stop));
        QCOMPARE(r.window.log()->toPlainText(),
                 QStringLiteral("connect success\nsend: A0/0\nsend: A0/0\nsend: A0/0"));
    }
};

QTEST_MAIN(ExceptionDisplayTest)
#include "ExceptionDisplayTest.moc"
