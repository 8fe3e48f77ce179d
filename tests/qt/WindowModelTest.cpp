// The window model as the handlers see it on the real widgets: bytes in and out of boxes, the
// focus test, the log, the pad and the timer; and the pad's mouse events.
#include "QtConsole.h"
#include "link/Frame.h"
#include "qt/PadFrame.h"

#include <QSignalSpy>

using namespace poise;
using namespace poise::qttest;

Q_DECLARE_METATYPE(poise::Text)

class WindowModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QtConsole> c;

    QString text(Cid id) const { return c->box(id)->text(); }

  private slots:
    void init() {
        c = std::make_unique<QtConsole>();
        QVERIFY(c->showActive());
    }
    void cleanup() { c.reset(); }

    // Whatever bytes a box is set to read back unchanged until the operator edits it, also
    // those the code page cannot show.
    void bytesRoundTrip_data() {
        QTest::addColumn<Text>("bytes");
        QTest::newRow("empty") << Text();
        QTest::newRow("ASCII") << Text("-12.5");
        QTest::newRow("NUL inside") << Text("1\0002", 3);
        QTest::newRow("NUL only") << Text(1, '\0');
        QTest::newRow("lone 0x80") << Text("\x80");
        QTest::newRow("0xFF 0xFE") << Text("\xff\xfe");
        QTest::newRow("cut sequence") << Text("ab\xe4\xb8");
        QTest::newRow("valid CJK") << Text("\xe4\xb8\xad");
        QTest::newRow("line break") << Text("a\r\nb");
        Text all;
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>(b);
        QTest::newRow("every byte") << all;
        QTest::newRow("long") << Text(100000, '7');
    }
    void bytesRoundTrip() {
        QFETCH(Text, bytes);
        for (Cid id : {Cid::Edit01, Cid::Edit22, Cid::EditIP}) {
            c->window.SetText(id, bytes);
            QCOMPARE(c->window.GetText(id), bytes);
        }
        QCOMPARE(text(Cid::Edit22), qt::toDisplay(bytes));
    }

    // Every byte shows: one the code page cannot decode, an incomplete sequence at the end too,
    // as a replacement character.
    void everyByteShows_data() {
        QTest::addColumn<Text>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("cut at the end") << Text("12\xe9") << QStringLiteral("12\uFFFD");
        QTest::newRow("half an emoji") << Text("ab\xf0\x9f") << QStringLiteral("ab\uFFFD\uFFFD");
        QTest::newRow("bad in the middle") << Text("a\xff"
                                                   "b")
                                           << QStringLiteral("a\uFFFDb");
        QTest::newRow("whole CJK") << Text("\xe4\xb8\xad") << QStringLiteral("\u4E2D");
    }
    void everyByteShows() {
        QFETCH(Text, bytes);
        QFETCH(QString, shown);
        c->window.SetText(Cid::Edit01, bytes);
        QCOMPARE(text(Cid::Edit01), shown);
        QCOMPARE(c->window.GetText(Cid::Edit01), bytes);
        c->window.AppendLog("receive: 18" + bytes);
        QCOMPARE(c->window.log()->toPlainText().section(u'\n', -1), "receive: 18" + shown);
    }

    void anEditedBoxReadsBackWhatItShows() {
        c->window.SetText(Cid::Edit22, "\x80");
        c->box(Cid::Edit22)->setFocus();
        c->box(Cid::Edit22)->end(false);
        QTest::keyClicks(c->box(Cid::Edit22), "1");
        QCOMPARE(c->window.GetText(Cid::Edit22), qt::fromDisplay(QStringLiteral("\uFFFD1")));
        c->window.SetText(Cid::Edit22, "12");
        QCOMPARE(c->window.GetText(Cid::Edit22), Text("12"));
    }

    // Setting the text a box already holds changes nothing at all: no signal, the caret and the
    // selection stay. Different bytes that look the same still count as a change.
    void settingTheSameTextDoesNothing() {
        QLineEdit* e = c->box(Cid::Edit31);
        c->window.SetText(Cid::Edit31, "12.5");
        e->setSelection(1, 2);
        QSignalSpy changes(e, &QLineEdit::textChanged);
        c->window.SetText(Cid::Edit31, "12.5");
        QCOMPARE(changes.count(), 0);
        QCOMPARE(e->selectionStart(), 1);
        QCOMPARE(e->selectedText(), QStringLiteral("2."));

        c->window.SetText(Cid::Edit31, "\x80");
        e->setCursorPosition(0);
        changes.clear();
        c->window.SetText(Cid::Edit31, "\x80");
        QCOMPARE(changes.count(), 0);
        QCOMPARE(e->cursorPosition(), 0);
        c->window.SetText(Cid::Edit31, "\x81"); // shows the same replacement character
        QCOMPARE(c->window.GetText(Cid::Edit31), Text("\x81"));
    }

    // The focus test is true only for the focused box of the active window.
    void hasFocus() {
        c->box(Cid::Edit22)->setFocus();
        QTRY_VERIFY(c->box(Cid::Edit22)->hasFocus());
        QVERIFY(c->window.HasFocus(Cid::Edit22));
        QVERIFY(!c->window.HasFocus(Cid::Edit23));

        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!c->window.HasFocus(Cid::Edit22));
    }

    void findComponentIgnoresLetterCase() {
        QCOMPARE(c->window.FindComponent("eDiT01"), std::optional(Cid::Edit01));
        QCOMPARE(c->window.FindComponent("Editip"), std::optional(Cid::EditIP));
        QCOMPARE(c->window.FindComponent("Edit1"), std::nullopt);
        QCOMPARE(c->window.Tag(Cid::Edit22), 140);
        QCOMPARE(c->window.Tag(Cid::Edit23), 120);
    }

    // Each line goes at the end, behind whatever the operator typed into the log; the caret
    // stays where the operator typed.
    void appendLogAddsLastLines() {
        c->window.AppendLog("connect success");
        c->window.AppendLog("receive: 18\xe4\xb8\xad");
        QCOMPARE(c->logText(), QStringLiteral("connect success\nreceive: 18中"));
        qt::LogView* memo = c->window.log();
        memo->setFocus();
        memo->setCaret({});
        QTest::keyClicks(memo, "note ");
        c->window.AppendLog("send: A0/0");
        QCOMPARE(c->logText(), QStringLiteral("note connect success\nreceive: 18中\nsend: A0/0"));
        QCOMPARE(memo->caret(), (qt::LogPos{0, 5}));
    }

    void timerStartsAndStopsOnce() {
        QSignalSpy ticks(&c->window.timer(), &QTimer::timeout);
        c->window.SetTimerEnabled(true);
        QVERIFY(c->window.timer().isActive());
        c->window.SetTimerEnabled(true);
        QVERIFY(ticks.wait(1000));
        c->window.SetTimerEnabled(false);
        QVERIFY(!c->window.timer().isActive());
        c->window.SetTimerEnabled(false);
        QVERIFY(!c->window.timer().isActive());
    }

    // The timer's ticks reach TimerTimer: a telemetry line from the peer lands in its box, and
    // a code without a box in the log.
    void ticksShowTelemetry() {
        test::LoopbackPeer peer;
        QVERIFY(c->connectTo(peer));
        QVERIFY(c->window.timer().isActive());
        peer.SendFrame("01/-3.25");
        peer.SendFrame("18/x");
        QTRY_COMPARE(text(Cid::Edit01), QStringLiteral("-3.25"));
        QTRY_COMPARE(c->lastLogLine(), QStringLiteral("receive: 18x"));
    }

    // A silent link is waited on, not polled: the ticks rest while the poll timer stays on, a
    // line still shows as soon as it comes, a frame that must wait for the socket brings the
    // ticks back until it is out, and the vehicle's close is noticed at once.
    void aSilentLinkIsWaitedOn() {
        test::LoopbackPeer peer;
        QVERIFY(c->connectTo(peer));
        QTRY_VERIFY(c->window.waitingOnLink());
        QVERIFY(!c->window.timer().isActive());
        QVERIFY(c->window.timerEnabled());
        peer.SendFrame("01/7");
        QTRY_COMPARE(text(Cid::Edit01), QStringLiteral("7"));
        QTRY_VERIFY(c->window.waitingOnLink());

        // More than the socket takes at once, the vehicle not reading yet.
        const Text command = "A1/" + Text(1 << 20, '5');
        c->window.SetText(Cid::EditSend, command);
        QTest::keyClick(c->box(Cid::EditSend), Qt::Key_Return);
        QVERIFY(c->form.TCPClient.HasQueued());
        QTRY_VERIFY(c->window.timer().isActive());
        const Text frame = EncodeFrame(command);
        std::string got;
        QVERIFY(spinUntil(
            [&] {
                got += peer.Read(frame.size() - got.size(), std::chrono::milliseconds(5));
                return got.size() == frame.size();
            },
            20000));
        QVERIFY(got == frame);
        QTRY_VERIFY(c->window.waitingOnLink());

        peer.CloseOrderly();
        QTRY_COMPARE(c->presenter.shown.size(), std::size_t(1));
        QCOMPARE(c->presenter.shown[0].text, QStringLiteral("Connection Closed Gracefully."));
        QVERIFY(!c->form.IsLinkUp());
        QVERIFY(c->window.timer().isActive());
    }

    // After a reconnect that lands on another socket the window waits on that one.
    void aReconnectOnAnotherSocketIsWaitedOn() {
        test::LoopbackPeer peer;
        const net::SocketHandle spare = net::OpenStream(); // the lowest free descriptor
        QVERIFY(c->connectTo(peer));
        QTRY_VERIFY(c->window.waitingOnLink());
        const net::SocketHandle first = c->form.TCPClient.Handle();
        net::Close(spare); // the next connection takes its descriptor
        QVERIFY(c->connectTo(peer));
        QVERIFY(c->form.TCPClient.Handle() != first);
        QTRY_VERIFY(c->window.waitingOnLink());
        peer.SendFrame("01/7");
        QTRY_COMPARE(text(Cid::Edit01), QStringLiteral("7"));
        QTRY_VERIFY(c->window.waitingOnLink());
    }

    // A reset is noticed as soon as it comes, the ticks resting or not.
    void aResetEndsTheWaitOnASilentLink() {
        test::LoopbackPeer peer;
        QVERIFY(c->connectTo(peer));
        QTRY_VERIFY(c->window.waitingOnLink());
        peer.Reset();
        QTRY_COMPARE(c->presenter.shown.size(), std::size_t(1));
        QCOMPARE(c->presenter.shown[0].text,
                 QStringLiteral("Socket Error # 10054\r\nConnection reset by peer."));
        QVERIFY(!c->form.IsLinkUp());
    }

    // Press, drag past the pad's edges and release: the pad reports its own pixels, also
    // outside it, and the drive handlers turn them into speed, steering and caption.
    void padDrag() {
        qt::PadFrame* pad = c->window.pad();
        QSignalSpy moves(pad, &qt::PadFrame::moved);
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(130, 130));
        QVERIFY(pad->isDragging());
        // (QTest takes the null point (0, 0) for the centre.)
        QTest::mouseMove(pad, QPoint(0, 1));
        QCOMPARE(text(Cid::Edit22) + "," + text(Cid::Edit23), QStringLiteral("138,120"));
        QCOMPARE(pad->caption(), QStringLiteral("138, 120"));
        QTest::mouseMove(pad, QPoint(300, 260));
        QCOMPARE(moves.last().at(1).toInt(), 300);
        QCOMPARE(text(Cid::Edit22) + "," + text(Cid::Edit23), QStringLiteral("-138,-120"));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(300, 260));
        QVERIFY(!pad->isDragging());
        QCOMPARE(text(Cid::Edit22) + "," + text(Cid::Edit23), QStringLiteral("0,0"));
        QCOMPARE(pad->caption(), QStringLiteral("."));
        QVERIFY(!c->form.IsDragging());
    }

    // The same drag seen on the wire: a speed and a steering command for every move, without
    // echo, and the stop on release.
    void padDragSendsItsFrames() {
        test::LoopbackPeer peer;
        QVERIFY(c->connectTo(peer));
        qt::PadFrame* pad = c->window.pad();
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(130, 130));
        QTest::mouseMove(pad, QPoint(0, 1));
        QTest::mouseMove(pad, QPoint(0, 1));
        QTest::mouseMove(pad, QPoint(130, 400));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(130, 400));
        Text expected;
        for (const char* t : {"A2/138", "A3/120", "A2/138", "A3/120", "A2/-140", "A3/0", "A0/0"})
            expected += EncodeFrame(t);
        QCOMPARE(QByteArray::fromStdString(peer.Read(expected.size())),
                 QByteArray::fromStdString(expected));
        QCOMPARE(c->lastLogLine(), QStringLiteral("connect success"));
    }

    void padRightButtonDragsToo() {
        qt::PadFrame* pad = c->window.pad();
        QTest::mousePress(pad, Qt::RightButton, {}, QPoint(10, 10));
        QTest::mouseMove(pad, QPoint(130, 0));
        QCOMPARE(text(Cid::Edit22), QStringLiteral("140"));
        QTest::mouseRelease(pad, Qt::RightButton, {}, QPoint(130, 0));
        QCOMPARE(text(Cid::Edit22), QStringLiteral("0"));
    }

    // Another window taking the activation mid-drag ends the drag as a release would.
    void deactivationEndsADrag() {
        qt::PadFrame* pad = c->window.pad();
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(pad, QPoint(1, 1));
        QVERIFY(c->form.IsDragging());
        QCOMPARE(text(Cid::Edit22), QStringLiteral("138"));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(!c->form.IsDragging());
        QVERIFY(!pad->isDragging());
        QCOMPARE(pad->caption(), QStringLiteral("."));
        QCOMPARE(text(Cid::Edit22), QStringLiteral("0"));
    }
};

QTEST_MAIN(WindowModelTest)
#include "WindowModelTest.moc"
