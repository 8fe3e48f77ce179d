// Keyboard and focus: the tab cycle, arrow keys on buttons, Enter and Space, mnemonic letters,
// and typed characters that reach the key handlers.
#include "KeyCases.h"
#include "KeyRules.h"
#include "QtConsole.h"
#include "link/Frame.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <thread>

using namespace poise;
using namespace poise::qttest;

namespace {

using test::kTabCycle;

// Turns the test table's arrow into Qt's key code. The switch has no default, so the compiler can
// warn when a new Arrow value is left unhandled; the 0 after it is reached just for a value
// outside the four.
int keyOf(test::Arrow key) {
    switch (key) {
    case test::Arrow::Left:
        return Qt::Key_Left;
    case test::Arrow::Up:
        return Qt::Key_Up;
    case test::Arrow::Right:
        return Qt::Key_Right;
    case test::Arrow::Down:
        return Qt::Key_Down;
    }
    return 0;
}

// The lookup's result is dereferenced unchecked, so the name has to be one FindByName knows. The
// names come from the test tables and data rows, where a misspelt entry would land here.
Cid idOf(const QString& name) {
    return *FindByName(name.toStdString());
}

} // namespace

// Qt Test runs init before every test function and data row and cleanup after it, so each case
// starts from a fresh console in c and nothing typed or logged carries over. A slot named with
// _data fills the rows for the slot of the same name.
class KeyboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QtConsole> c;

    // Sends press and release to whichever widget has the focus at that moment. Repeated calls
    // therefore follow the focus as it moves, which the tab cycle test depends on.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(c->focused(), static_cast<Qt::Key>(key), mods);
    }
    // Retries until the focus has arrived, since a later key goes to the focused widget. A failed
    // comparison returns from this helper alone: the case is marked as failed but the calling test
    // runs on.
    void focus(Cid id) {
        c->window.widget(id)->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(c->focused(), c->window.widget(id));
    }
    QString text(Cid id) const { return c->box(id)->text(); }
    // Speed and steering at rest, so each drive action shows as one step.
    void atRest() {
        // From 0, one forward step reads 14 in Edit22 and one left turn reads 30 in Edit23. A
        // doubled or missing click is then visible in the number.
        c->window.SetText(Cid::Edit22, "0");
        c->window.SetText(Cid::Edit23, "0");
    }

  private slots:
    // A failed check here marks the case as failed before its body runs, so the tests may take a
    // visible, active window for granted.
    void init() {
        c = std::make_unique<QtConsole>();
        QVERIFY(c->showActive());
    }
    // Runs after a failed test too. A test's own locals, such as its peer, are already gone by
    // now, so the console outlives them.
    void cleanup() { c.reset(); }

    // kTabCycle begins with EditSend, the box focused when the window opens. As many Tabs as there
    // are stops must visit each stop once and come home.
    void tabCycleForwardAndBackWraps() {
        QCOMPARE(c->name(c->focused()), QStringLiteral("EditSend"));
        QStringList forward;
        for (std::size_t i = 0; i < std::size(kTabCycle); ++i) {
            press(Qt::Key_Tab);
            forward << c->name(c->focused());
        }
        // The first Tab leaves stop 0, so the list starts at index 1 and the modulo brings index 0
        // in last. With three stops A, B, C this gives B, C, A.
        QStringList expected;
        for (std::size_t i = 1; i <= std::size(kTabCycle); ++i)
            expected << kTabCycle[i % std::size(kTabCycle)];
        QCOMPARE(forward, expected); // ends back on EditSend

        // Continues from EditSend, where the forward round ended, so the first Shift+Tab has to
        // wrap to the last stop.
        QStringList backward;
        for (std::size_t i = 0; i < std::size(kTabCycle); ++i) {
            press(Qt::Key_Tab, Qt::ShiftModifier);
            backward << c->name(c->focused());
        }
        // The index is unsigned, so the loop compares before it decrements: the body sees size - 1
        // down to 0 and the count never has to go below zero to stop.
        QStringList reversed;
        for (std::size_t i = std::size(kTabCycle); i-- > 0;)
            reversed << kTabCycle[i];
        QCOMPARE(backward, reversed);
    }

    // A box reached from the keyboard has its whole text selected.
    void tabIntoABoxSelectsItsText() {
        // Edit81 is the stop before EditIP, so a single Tab gets there. Setting the focus on
        // EditIP directly would not count as arriving by keyboard.
        focus(Cid::Edit81);
        press(Qt::Key_Tab);
        // Checked first, so that a wrong tab order is not mistaken for a missing selection. The
        // address below is the text a fresh window has in EditIP.
        QCOMPARE(c->name(c->focused()), QStringLiteral("EditIP"));
        QCOMPARE(c->box(Cid::EditIP)->selectedText(), QStringLiteral("192.168.1.1"));
    }

    // One row for each entry of kArrowCases, labelled with the starting widget and the arrow's
    // name so that a failure tells which step went wrong.
    void arrowKeysOnButtonsFollowTabOrderIncludingThePad_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        for (const auto& k : test::kArrowCases)
            QTest::addRow("%s %s", k.from, test::ArrowName(k.key))
                << QString(k.from) << keyOf(k.key) << QString(k.to);
    }
    void arrowKeysOnButtonsFollowTabOrderIncludingThePad() {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        focus(idOf(from));
        press(key);
        QCOMPARE(c->name(c->focused()), to);
    }

    void arrowKeysInABoxMoveTheCaret() {
        focus(Cid::EditIP);
        // The caret starts inside the text, where Left has room to move it from 5 to 4. The focus
        // check then shows that the arrow was not also taken as a step to the next widget.
        c->box(Cid::EditIP)->setCursorPosition(5);
        press(Qt::Key_Left);
        QCOMPARE(c->name(c->focused()), QStringLiteral("EditIP"));
        QCOMPARE(c->box(Cid::EditIP)->cursorPosition(), 4);
    }

    // Qt has separate codes for the two Enter keys, Key_Return for the main one and Key_Enter for
    // the keypad's, so a handler that tests for one of them would miss the other.
    void enterAndSpaceOnAButtonClickItOnce_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void enterAndSpaceOnAButtonClickItOnce() {
        QFETCH(int, key);
        atRest();
        focus(Cid::BtnForward);
        // The spy counts the button's signal while Edit22 shows its effect. A key handled both by
        // the window and by the button would give a count of 2 or a speed other than 14.
        QSignalSpy clicks(c->button(Cid::BtnForward), &QPushButton::clicked);
        press(key);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(text(Cid::Edit22), QStringLiteral("14"));
        QCOMPARE(c->name(c->focused()), QStringLiteral("BtnForward"));
    }

    // Escape is pressed on a drive button, where a stray click would turn the 0 in Edit22 into 14.
    // A window that treated Escape like a dialog would no longer be visible.
    void escapeDoesNothing() {
        atRest();
        focus(Cid::BtnForward);
        press(Qt::Key_Escape);
        QCOMPARE(text(Cid::Edit22), QStringLiteral("0"));
        QVERIFY(c->window.isVisible());
        QCOMPARE(c->name(c->focused()), QStringLiteral("BtnForward"));
    }

    // Each mnemonic, in both cases: with Alt from a box, and alone on a button and on the pad.
    void mnemonics_data() {
        // The rows are every place times every mnemonic times both cases. Letters are stored in
        // upper case, so the label adds 32 for the lower one ('W' is 87, 'w' is 119), while the
        // key code stays the same and Shift alone tells the cases apart.
        QTest::addColumn<QString>("focusOn");
        QTest::addColumn<int>("letter");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<bool>("shift");
        for (const auto& p : test::kMnemonicPlaces)
            for (const auto& m : test::kMnemonics)
                for (bool shift : {false, true})
                    QTest::addRow("%s %s%c", p.on, p.alt ? "Alt+" : "",
                                  shift ? m.letter : m.letter + 32)
                        << QString(p.on) << int(Qt::Key_A + (m.letter - 'A')) << p.alt << shift;
    }
    void mnemonics() {
        QFETCH(QString, focusOn);
        QFETCH(int, letter);
        QFETCH(bool, alt);
        QFETCH(bool, shift);
        // Every row gets a listening peer and its address, though just the connecting mnemonic
        // uses them; the row need not know in advance which kind of letter it holds.
        test::LoopbackPeer peer;
        c->window.SetText(Cid::EditIP, "127.0.0.1");
        c->window.SetText(Cid::EditPort, peer.PortText());
        // Both values start away from 0, so that a letter which sets one of them to 0 changes
        // something that can be seen.
        c->window.SetText(Cid::Edit22, "5");
        c->window.SetText(Cid::Edit23, "5");
        const Cid on = idOf(focusOn);
        focus(on);
        // The pad has no text to compare, so it gets an empty placeholder that the last check
        // leaves out.
        const QString before =
            on == Cid::PanelMouse ? QString() : QString(c->window.GetText(on).c_str());
        Qt::KeyboardModifiers mods;
        if (alt) mods |= Qt::AltModifier;
        if (shift) mods |= Qt::ShiftModifier;
        QTest::keyClick(c->focused(), static_cast<Qt::Key>(letter), mods);

        // Turns the key code back into the table's upper-case letter, the reverse of the sum in
        // the data function: Key_W is 22 above Key_A and gives 'W'.
        const char l = static_cast<char>('A' + (letter - Qt::Key_A));
        const auto m = std::find_if(std::begin(test::kMnemonics), std::end(test::kMnemonics),
                                    [&](const test::Mnemonic& e) { return e.letter == l; });
        // Has to come before m is dereferenced; on failure it leaves the test.
        QVERIFY(m != std::end(test::kMnemonics));
        // An entry with values names the expected speed and steering joined by a comma. An entry
        // without them is the mnemonic that connects, and is judged by the log and the link.
        if (m->values) {
            QCOMPARE(text(Cid::Edit22) + "," + text(Cid::Edit23), QString(m->values));
        } else {
            QCOMPARE(c->lastLogLine(), QStringLiteral("connect success"));
            QVERIFY(c->form.IsLinkUp());
        }
        // The letter went nowhere else: no text typed, the focus stays.
        QCOMPARE(c->focused(), c->window.widget(on));
        // R makes the connect write its result into MemoReceive, so there the text rightly differs
        // from before. Everywhere else a difference would mean that the letter was typed.
        if (on != Cid::PanelMouse && !(on == Cid::MemoReceive && l == 'R'))
            QCOMPARE(QString(c->window.GetText(on).c_str()), before);
    }

    // Letters typed into a box are text, whether or not they are some button's mnemonic.
    void lettersInABoxAreText() {
        atRest();
        focus(Cid::EditSend);
        // The string mixes both cases, spaces and letters that act as mnemonics on a button. The
        // zeros and the empty log below show that none of them drove or connected.
        QTest::keyClicks(c->focused(), "wW gsad r");
        QCOMPARE(text(Cid::EditSend), QStringLiteral("wW gsad r"));
        QCOMPARE(text(Cid::Edit22), QStringLiteral("0"));
        QCOMPARE(text(Cid::Edit23), QStringLiteral("0"));
        QVERIFY(c->logText().isEmpty());

        focus(Cid::Edit22);
        // Puts the caret behind the 0 with nothing selected. With the 0 still selected, the w
        // would replace it and the box would read "w" instead of "0w".
        c->box(Cid::Edit22)->end(false);
        QTest::keyClick(c->focused(), Qt::Key_W);
        QCOMPARE(text(Cid::Edit22), QStringLiteral("0w"));
    }

    // Alt with a key that is no mnemonic types nothing and reaches no key handler, so the next
    // Enter still sends what the operator typed.
    void altWithOtherKeysTypesNothing_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::newRow("EditSend Alt+X") << "EditSend" << int(Qt::Key_X);
        QTest::newRow("EditSend Alt+1") << "EditSend" << int(Qt::Key_1);
        QTest::newRow("Edit31 Alt+1") << "Edit31" << int(Qt::Key_1);
        QTest::newRow("Edit31 Alt+Space") << "Edit31" << int(Qt::Key_Space);
        QTest::newRow("log Alt+X") << "MemoReceive" << int(Qt::Key_X);
    }
    // The link is up before the key is pressed, so that a key handler reached by mistake could
    // send something and leave a "send: " line in the log.
    void altWithOtherKeysTypesNothing() {
        QFETCH(QString, box);
        QFETCH(int, key);
        test::LoopbackPeer peer;
        QVERIFY(c->connectTo(peer));
        const Cid id = idOf(box);
        focus(id);
        const QString before = QString::fromStdString(c->window.GetText(id));
        QTest::keyClick(c->focused(), static_cast<Qt::Key>(key), Qt::AltModifier);
        QCOMPARE(QString::fromStdString(c->window.GetText(id)), before);
        if (id == Cid::Edit31) {
            // The Enter here is the proof for Edit31: the box was empty, so the frame must be
            // "B1/" with nothing behind the slash. A 1 typed by Alt+1 would have made it "B1/1".
            press(Qt::Key_Return);
            const Text frame = EncodeFrame("B1/");
            QCOMPARE(QByteArray::fromStdString(peer.Read(frame.size())),
                     QByteArray::fromStdString(frame));
        }
        // Edit31 is excepted because the Enter just pressed there logs a send of its own. In the
        // other rows nothing may have been sent.
        QVERIFY(!c->lastLogLine().startsWith(QStringLiteral("send: ")) || id == Cid::Edit31);
    }

    // Presses made while a connect attempt held the window are dropped when it ends, not
    // replayed one blind attempt after another.
    void inputGivenWhileAConnectHeldTheWindowIsDropped() {
        // Counts connect attempts, since each one asks the resolver once. The resolver runs in the
        // middle of an attempt, which makes it the place to queue input while the window is held.
        int lookups = 0;
        c->form.TCPClient.SetResolver([&](const Text&) -> std::optional<std::uint32_t> {
            // Later attempts fail at once, without queueing more input or sleeping.
            if (lookups++ > 0) return std::nullopt;
            QPushButton* again = c->button(Cid::BtnReconnect);
            const QPointF at = again->rect().center();
            const QPointF global = again->mapToGlobal(at);
            for (int i = 0; i < 3; ++i) {
                // Posted events belong to Qt's queue, which deletes them, so they are made with
                // new and not freed here. Press and release form one click; the three pairs would
                // start three more attempts if replayed.
                QCoreApplication::postEvent(again, new QMouseEvent(QEvent::MouseButtonPress, at,
                                                                   global, Qt::LeftButton,
                                                                   Qt::LeftButton, Qt::NoModifier));
                QCoreApplication::postEvent(again, new QMouseEvent(QEvent::MouseButtonRelease, at,
                                                                   global, Qt::LeftButton,
                                                                   Qt::NoButton, Qt::NoModifier));
            }
            QCoreApplication::postEvent(
                c->box(Cid::EditSend),
                new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
            // A name server that takes its time.
            std::this_thread::sleep_for(std::chrono::milliseconds(poise::kHeldWindowMs + 100));
            // No address ends the attempt as a failure, after a hold 100 ms longer than
            // kHeldWindowMs.
            return std::nullopt;
        });
        // A name and not a dotted address, so that the attempt has to go through the resolver set
        // above.
        c->window.SetText(Cid::EditIP, "vehicle.invalid");
        focus(Cid::EditSend);
        press(Qt::Key_R, Qt::AltModifier);
        // Gives any input still queued its chance to arrive before the checks. Three replayed
        // clicks would bring the count to 4 and add failure lines to the log, and the posted key
        // would leave an x in EditSend.
        QCoreApplication::processEvents();
        QCOMPARE(lookups, 1);
        QCOMPARE(c->logText(), QStringLiteral("connect failure"));
        QCOMPARE(text(Cid::EditSend), QString());
        // The window answers again at once.
        press(Qt::Key_R, Qt::AltModifier);
        QCOMPARE(lookups, 2);
    }

    // A stop given while 重连 waits for a vehicle slow to answer goes out first on the new link,
    // once, logged; the other presses given then are dropped, and the window draws meanwhile.
    void aStopGivenDuringASlowConnectGoesOutFirst_data() {
        QTest::addColumn<QString>("stop");
        QTest::newRow("click on 停止") << "click";
        QTest::newRow("Alt+G") << "alt+g";
        QTest::newRow("G on a button") << "g";
        QTest::newRow("Space on 停止") << "space";
        QTest::newRow("the pad's release") << "release";
    }
    void aStopGivenDuringASlowConnectGoesOutFirst() {
        QFETCH(QString, stop);
        // With the peer's queue filled, a new connect has to wait until an Accept makes room. That
        // wait is the time in which the queued input is delivered.
        test::LoopbackPeer peer(0);
        c->window.SetText(Cid::EditIP, "127.0.0.1");
        c->window.SetText(Cid::EditPort, peer.PortText());
        c->window.SetText(Cid::Edit22, "42");
        c->form.TCPClient.SetConnectTimeoutMs(5000);
        peer.FillBacklog();
        const auto post = [](QWidget* to, QEvent* e) { QCoreApplication::postEvent(to, e); };
        // Builds a press without a release. In the Space row the stop therefore has to be
        // recognised from the press alone, although a button normally clicks when Space is let go.
        const auto key = [](int k, Qt::KeyboardModifiers mods, const QString& text) {
            return new QKeyEvent(QEvent::KeyPress, k, mods, text);
        };
        // `held` is the set of buttons down after the event: the left one for a press, none for a
        // release.
        const auto mouse = [](QWidget* w, QEvent::Type type, Qt::MouseButtons held) {
            const QPointF at = w->rect().center();
            return new QMouseEvent(type, at, w->mapToGlobal(at), Qt::LeftButton, held,
                                   Qt::NoModifier);
        };
        QWidget* stopButton = c->button(Cid::BtnStop);
        QWidget* forward = c->button(Cid::BtnForward);
        QWidget* pad = c->window.widget(Cid::PanelMouse);
        // The widget the queued keys are sent to. It stays EditSend for Alt+G, while the bare G
        // and Space need a button under them.
        QWidget* target = c->box(Cid::EditSend);
        // Starts a drag before the connect, so that the release queued below has something to end.
        // The last check of the test sees that no drag is left over.
        if (stop == "release") QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(10, 10));
        if (stop == "g") target = forward;
        if (stop == "space") target = stopButton;
        // What the operator does while the window is held, queued before the attempt starts.
        post(forward, mouse(forward, QEvent::MouseButtonPress, Qt::LeftButton));
        post(forward, mouse(forward, QEvent::MouseButtonRelease, Qt::NoButton));
        if (stop == "click") {
            post(stopButton, mouse(stopButton, QEvent::MouseButtonPress, Qt::LeftButton));
            post(stopButton, mouse(stopButton, QEvent::MouseButtonRelease, Qt::NoButton));
        } else if (stop == "alt+g") {
            post(target, key(Qt::Key_G, Qt::AltModifier, QStringLiteral("g")));
        } else if (stop == "g") {
            post(target, key(Qt::Key_G, Qt::NoModifier, QStringLiteral("g")));
        } else if (stop == "space") {
            post(target, key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
        } else {
            post(pad, mouse(pad, QEvent::MouseButtonRelease, Qt::NoButton));
        }
        // Behind the stop come a forward step and a second connect. Either would show, as another
        // frame or as another line in the log.
        post(target, key(Qt::Key_W, Qt::AltModifier, QStringLiteral("w")));
        post(target, key(Qt::Key_R, Qt::AltModifier, QStringLiteral("r")));
        // While the attempt waits: the window draws, and the vehicle frees its queue.
        int paints = 0;
        // Watches the pad's paint events and returns false, so the pad still receives them and
        // draws as usual.
        struct CountPaints : QObject {
            int& n;
            explicit CountPaints(int& count) : n(count) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++n;
                return false;
            }
        } counter(paints);
        pad->installEventFilter(&counter);
        // The timer can fire only when events are processed, so the update and the Accept happen
        // inside the connect's own wait. A connect that blocked the window would get neither.
        QTimer::singleShot(0, [&] {
            pad->update();
            peer.Accept();
        });
        focus(Cid::EditSend);
        press(Qt::Key_R, Qt::AltModifier);
        // Read as soon as the key press returns, when the attempt is over, so that paints from
        // later do not count.
        const int paintsDuringConnect = paints;
        pad->removeEventFilter(&counter);
        QVERIFY(c->form.IsLinkUp());
        QVERIFY(peer.Accept());
        QVERIFY(paintsDuringConnect > 0);
        // A marker frame, sent without a log line. All that reached the peer before it must be the
        // one stop frame; a dropped press that was sent after all would stand there too, and
        // "none" shows when the marker never came.
        c->form.SendFrame("A1/1", false);
        QCOMPARE(QByteArray::fromStdString(peer.TakeUntil(EncodeFrame("A1/1")).value_or("none")),
                 QByteArray::fromStdString(EncodeFrame("A0/0")));
        QCOMPARE(c->logText(), QStringLiteral("connect success\nsend: A0/0"));
        QCOMPARE(text(Cid::Edit22), QStringLiteral("0"));
        QVERIFY(!c->form.IsDragging());
    }

    // Closing the window (as SIGTERM does) ends an attempt that waits for an address that never
    // answers, instead of holding the window for the system's whole connect time.
    void closingEndsAWaitingConnect() {
        test::LoopbackPeer peer(0);
        peer.FillBacklog();
        c->window.SetText(Cid::EditIP, "127.0.0.1");
        c->window.SetText(Cid::EditPort, peer.PortText());
        // Fires while the connect waits for a peer that accepts nothing. The window is given as
        // context, so the call is cancelled if the window is destroyed first.
        QTimer::singleShot(0, &c->window, [&] { c->window.close(); });
        QElapsedTimer attempt;
        attempt.start();
        focus(Cid::EditSend);
        press(Qt::Key_R, Qt::AltModifier);
        // Half the default timeout separates an attempt ended by the close from one that ran out
        // by itself. The test leaves the timeout at its default, on which this comparison depends.
        QVERIFY(attempt.elapsed() < TIdTCPClient::kDefaultConnectTimeoutMs / 2);
        QVERIFY(!c->form.IsLinkUp());
        QCOMPARE(c->logText(), QStringLiteral("connect failure"));
        QVERIFY(!c->window.isVisible());
    }

    // Enter in a parameter box sends "<code>/<text>" framed, echoes it, and leaves the whole
    // text selected for the next value.
    void enterInAParameterBoxSendsItsValue_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        for (const auto& k : test::kParameterEnters)
            QTest::addRow("%s \"%s\"", k.box, k.value)
                << QString(k.box) << QString(k.value) << QString(k.message);
    }
    void enterInAParameterBoxSendsItsValue() {
        QFETCH(QString, box);
        QFETCH(QString, value);
        QFETCH(QString, message);
        test::LoopbackPeer peer;
        QVERIFY(c->connectTo(peer));
        const Cid id = idOf(box);
        focus(id);
        QTest::keyClicks(c->focused(), value);
        // Moves the caret to the front and clears any selection, so the selection found at the end
        // must come from Enter, and the whole text must be sent wherever the caret stands.
        c->box(id)->setCursorPosition(0);
        press(Qt::Key_Return);
        // The encoded frame gives both the number of bytes to read and the bytes expected. They
        // are compared as byte arrays, which hold any byte value.
        const Text frame = EncodeFrame(message.toStdString());
        QCOMPARE(QByteArray::fromStdString(peer.Read(frame.size())),
                 QByteArray::fromStdString(frame));
        QCOMPARE(c->lastLogLine(), "send: " + message);
        QCOMPARE(c->box(id)->selectedText(), value);
        QCOMPARE(text(id), value);
    }

    // An Enter key press that carries no text is still character 13.
    void enterWithoutTextIsCharacter13() {
        test::LoopbackPeer peer;
        QVERIFY(c->connectTo(peer));
        focus(Cid::Edit21);
        QTest::keyClicks(c->focused(), "3");
        // Sends the key code with an empty text, which press() cannot do. A handler that looked
        // just at the event's text would see no character and send nothing.
        QTest::sendKeyEvent(QTest::KeyAction::Click, c->focused(), Qt::Key_Enter, QString(),
                            Qt::KeypadModifier);
        const Text frame = EncodeFrame("A1/3");
        QCOMPARE(QByteArray::fromStdString(peer.Read(frame.size())),
                 QByteArray::fromStdString(frame));
    }

    // Enter in the command line connects first, then sends the line as it is.
    void enterInEditSendConnectsAndSends() {
        test::LoopbackPeer peer;
        c->window.SetText(Cid::EditIP, "127.0.0.1");
        c->window.SetText(Cid::EditPort, peer.PortText());
        focus(Cid::EditSend);
        QTest::keyClicks(c->focused(), "A0/0");
        press(Qt::Key_Return);
        // Accepted after the Enter, because here the key itself opens the connection; the other
        // Enter tests start with connectTo.
        QVERIFY(peer.Accept());
        const Text frame = EncodeFrame("A0/0");
        QCOMPARE(QByteArray::fromStdString(peer.Read(frame.size())),
                 QByteArray::fromStdString(frame));
        QCOMPARE(c->logText(), QStringLiteral("connect success\nsend: A0/0"));
        QCOMPARE(c->box(Cid::EditSend)->selectedText(), QStringLiteral("A0/0"));
        // A connect made by Enter has to start the window's timer as well.
        QVERIFY(c->window.timer().isActive());
    }

    // Space on a drive button reaches its key handler and then clicks; the handler leaves the
    // key alone, so the click is the only effect.
    void spaceHeldDownClicksOnceOnRelease() {
        atRest();
        focus(Cid::BtnTurnLeft);
        QTest::keyPress(c->focused(), Qt::Key_Space);
        // Still 0 while the key is down, so neither the key handler nor the button acted on the
        // press. The release then brings the single step to 30.
        QCOMPARE(text(Cid::Edit23), QStringLiteral("0"));
        QTest::keyRelease(c->focused(), Qt::Key_Space);
        QCOMPARE(text(Cid::Edit23), QStringLiteral("30"));
    }

    // Every repeat of a held letter on a button is one more click.
    void heldMnemonicRepeats() {
        atRest();
        // The focus is on another button than the one W belongs to, so the letter acts through the
        // mnemonic and not through the focused button.
        focus(Cid::BtnStop);
        for (int i = 0; i < 3; ++i)
            QTest::sendKeyEvent(QTest::KeyAction::Press, c->focused(), Qt::Key_W, 'w',
                                Qt::NoModifier);
        // The release must add nothing: three presses make 3 x 14 = 42, and a fourth step would
        // show 56.
        QTest::keyRelease(c->focused(), Qt::Key_W);
        QCOMPARE(text(Cid::Edit22), QStringLiteral("42"));
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
