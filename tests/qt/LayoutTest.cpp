// The window as built from the stored layout: frame, geometry, captions, colours, alignment.
#include "QtConsole.h"
#include "qt/PadFrame.h"
#include "qt/Platform.h"

#include <QFontInfo>
#include <QLabel>
#include <QScrollBar>

using namespace poise;
using namespace poise::qttest;

namespace {
// Checks the console's widgets against expected values once the window has been built from the
// component table: places, sizes, texts, colours, alignment and focus rules. Apart from the pure
// title check, the tests build their own QtConsole, so no window state passes from one to the
// next. Names go through FindByName to a Cid, and the Cid picks the widget whose properties are
// compared. The two name lists here drive both the colour and the alignment checks, so a box added
// to the layout belongs in one of them.
const char* const kTelemetry[] = {"Edit00", "Edit01", "Edit02", "Edit03", "Edit04",
                                  "Edit05", "Edit06", "Edit07", "Edit08", "Edit09",
                                  "Edit10", "Edit11", "Edit12", "Edit13", "Edit14",
                                  "Edit15", "Edit16", "Edit17", "Edit81"};
// Boxes the operator may edit, 26 in all; with the 19 telemetry boxes above they make the 45 that
// the alignment test counts.
const char* const kParameters[] = {
    "Edit21", "Edit22", "Edit23", "Edit28", "Edit29", "Edit91", "Edit92", "Edit93", "Edit31",
    "Edit32", "Edit33", "Edit34", "Edit35", "Edit36", "Edit41", "Edit42", "Edit43", "Edit44",
    "Edit45", "Edit46", "Edit51", "Edit52", "Edit53", "Edit54", "Edit55", "Edit56"};

// The lookup result is dereferenced unchecked, so the name must be one that the component table
// holds.
Cid idOf(const char* name) {
    return *FindByName(name);
}
} // namespace

// Qt Test runs the private slots in order of declaration, and a slot named with the suffix _data
// supplies the rows for the slot without it.
class LayoutTest : public QObject {
    Q_OBJECT
  private slots:
    void windowFrame() {
        QtConsole c;
        QVERIFY(c.showActive());
        QCOMPARE(c.window.windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(c.window.size(), QSize(917, 465));
        // Equal minimum and maximum sizes are what keep the operator from resizing the window.
        QCOMPARE(c.window.minimumSize(), c.window.maximumSize());
        QCOMPARE(c.window.pos(), QPoint(377, 2));
        const Qt::WindowFlags flags = c.window.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        // The expected colour is read from the running palette, not written as a number, so the
        // check holds under whatever style the application uses.
        QCOMPARE(c.window.palette().color(QPalette::Window),
                 QApplication::palette().color(QPalette::Button));
        QVERIFY(c.window.autoFillBackground());
    }

    void font() {
        QtConsole c;
        QCOMPARE(c.window.font().pixelSize(), 12);
        // QFontInfo reports the font actually matched on this machine, while font().family() would
        // only repeat the one asked for. Any of three families will do, since installed fonts
        // differ.
        const QString family = QFontInfo(c.window.font()).family();
        QVERIFY2(family == "SimSun" || family == "宋体" || family.startsWith("AR PL UMing"),
                 qPrintable(family));
        // The rectangles in the tables below are unscaled pixels, so they only apply while the
        // scale is the identity.
        QVERIFY(c.window.scale().IsIdentity());
    }

    // Components of every kind at their stored place and size, with their caption or text.
    void components_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("text");
        QTest::newRow("EditIP") << "EditIP" << QRect(44, 8, 225, 20) << "192.168.1.1";
        QTest::newRow("EditPort") << "EditPort" << QRect(44, 32, 225, 20) << "8090";
        QTest::newRow("EditSend") << "EditSend" << QRect(44, 56, 225, 20) << "";
        QTest::newRow("Edit00") << "Edit00" << QRect(356, 8, 65, 20) << "";
        QTest::newRow("Edit81") << "Edit81" << QRect(356, 440, 65, 20) << "";
        QTest::newRow("Edit91") << "Edit91" << QRect(504, 200, 65, 20) << "";
        QTest::newRow("Edit29") << "Edit29" << QRect(504, 272, 65, 20) << "";
        QTest::newRow("Edit36") << "Edit36" << QRect(844, 32, 65, 20) << "";
        QTest::newRow("Edit53") << "Edit53" << QRect(640, 80, 65, 20) << "";
        QTest::newRow("MemoReceive") << "MemoReceive" << QRect(44, 80, 225, 377) << "";
        // The ampersand is part of the stored caption: Qt draws the next letter as the mnemonic,
        // here Alt+G, yet text() still returns the string with the ampersand in it.
        QTest::newRow("BtnStop") << "BtnStop" << QRect(500, 368, 41, 41) << "停止&G";
        QTest::newRow("BtnForward") << "BtnForward" << QRect(548, 368, 41, 41) << "前进&W";
        QTest::newRow("BtnReconnect") << "BtnReconnect" << QRect(596, 368, 41, 41) << "重连&R";
        QTest::newRow("BtnTurnLeft") << "BtnTurnLeft" << QRect(500, 416, 41, 41) << "左转&A";
        QTest::newRow("BtnBackward") << "BtnBackward" << QRect(548, 416, 41, 41) << "后退&S";
        QTest::newRow("BtnTurnRight") << "BtnTurnRight" << QRect(596, 416, 41, 41) << "右转&D";
        // The single dot is the pad's caption at rest, and a finished drag puts it back.
        QTest::newRow("PanelMouse") << "PanelMouse" << QRect(648, 196, 261, 261) << ".";
    }
    // Looks the widget up by name and reads its text through whichever class it turns out to be. A
    // widget of none of the four classes leaves the string empty, so a row for a new kind of
    // component needs its own cast here.
    void components() {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(QString, text);
        QtConsole c;
        QWidget* w = c.window.widget(*FindByName(name.toStdString()));
        QVERIFY(w);
        QCOMPARE(w->objectName(), name);
        QCOMPARE(w->geometry(), rect);
        QString shown;
        if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
        if (auto* m = qobject_cast<qt::LogView*>(w)) shown = m->toPlainText();
        if (auto* b = qobject_cast<QPushButton*>(w)) shown = b->text();
        if (auto* p = qobject_cast<qt::PadFrame*>(w)) shown = p->caption();
        QCOMPARE(shown, text);
    }

    // A label's text ends (right-justified) or starts (left-justified) where the table says,
    // on its box's row.
    void labels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("right");
        QTest::addColumn<int>("edge"); // right: where the text ends; left: where it starts
        QTest::addColumn<int>("top");
        QTest::newRow("Label1") << "Label1"
                                << "IP：" << true << 44 << 12;
        QTest::newRow("Label3") << "Label3"
                                << "Send：" << true << 44 << 60;
        QTest::newRow("Label24") << "Label24"
                                 << "PID周期：" << true << 356 << 12;
        QTest::newRow("Label22") << "Label22"
                                 << "超声波测距：" << true << 354 << 252;
        QTest::newRow("Label10") << "Label10"
                                 << "PWM：" << true << 354 << 276;
        QTest::newRow("Label37") << "Label37"
                                 << "急停状态：" << true << 354 << 444;
        QTest::newRow("Label17") << "Label17"
                                 << "转向角速度：" << true << 504 << 156;
        QTest::newRow("Label23") << "Label23"
                                 << "反馈数据：" << true << 504 << 276;
        QTest::newRow("Label20") << "Label20"
                                 << "转向环：" << true << 504 << 84;
        QTest::newRow("Label25") << "Label25"
                                 << "比例系数P" << false << 509 << 12;
        QTest::newRow("Label36") << "Label36"
                                 << "动态比例" << false << 852 << 12;
    }
    void labels() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(bool, right);
        QFETCH(int, edge);
        QFETCH(int, top);
        QtConsole c;
        auto* label = qobject_cast<QLabel*>(c.window.widget(*FindByName(name.toStdString())));
        QVERIFY(label);
        QCOMPARE(label->text(), caption);
        const QRect g = label->geometry();
        // Left plus width is used because QRect::right() gives the last pixel inside, one less: a
        // label ending at 44 has right() equal to 43.
        QCOMPARE(right ? g.left() + g.width() : g.left(), edge);
        QCOMPARE(g.top(), top);
        QCOMPARE(g.height(), 12);
        // The label is exactly as wide as its text in the current font, which makes the edge
        // compared above the edge of the text itself and not of some padding.
        QCOMPARE(g.width(), QFontMetrics(label->font()).horizontalAdvance(caption));
        QCOMPARE(bool(label->alignment() & Qt::AlignRight), right);
    }

    void telemetryBoxesAreReadOnlyInTheTooltipColour() {
        QtConsole c;
        const QColor tooltip = QApplication::palette().color(QPalette::ToolTipBase);
        const QColor base = QApplication::palette().color(QPalette::Base);
        // Were the two colours equal, the comparisons below could not tell a telemetry box from an
        // editable one.
        QVERIFY(tooltip != base);
        for (const char* name : kTelemetry) {
            QLineEdit* e = c.box(idOf(name));
            QVERIFY2(e->isReadOnly(), name);
            QCOMPARE(e->palette().color(QPalette::Base), tooltip);
            // Read-only boxes are still reached with Tab; only their editing is off.
            QVERIFY2(e->focusPolicy() & Qt::TabFocus, name);
        }
        for (const char* name : kParameters) {
            QLineEdit* e = c.box(idOf(name));
            QVERIFY2(!e->isReadOnly(), name);
            QCOMPARE(e->palette().color(QPalette::Base), base);
        }
        for (Cid id : {Cid::EditIP, Cid::EditPort, Cid::EditSend}) {
            QVERIFY(!c.box(id)->isReadOnly());
            QCOMPARE(c.box(id)->palette().color(QPalette::Base), base);
        }
    }

    // The numbered boxes turn right-aligned in the creation step and nowhere else.
    void numberedBoxesRightAlignedByFormCreate() {
        // Passing false skips RaiseCreate, so this window shows the alignment as stored, before
        // the creation step has run.
        QtConsole before(false);
        for (const ComponentDef& def : Components())
            if (def.Type == Kind::TEdit)
                QVERIFY2(before.box(def.Id)->alignment() & Qt::AlignLeft, def.Name.data());

        QtConsole c;
        // Each right-aligned box adds one, so the sum reaches 45 (19 telemetry and 26 parameter
        // boxes) only if none of the listed boxes is missed.
        int right = 0;
        for (const char* name : kTelemetry)
            right += bool(c.box(idOf(name))->alignment() & Qt::AlignRight);
        for (const char* name : kParameters)
            right += bool(c.box(idOf(name))->alignment() & Qt::AlignRight);
        QCOMPARE(right, 45);
        for (Cid id : {Cid::EditIP, Cid::EditPort, Cid::EditSend})
            QVERIFY(c.box(id)->alignment() & Qt::AlignLeft);
    }

    // What the log does for the operator is in LogViewTest; here, how it is laid out.
    void logIsAnEmptyMemoWithBothScrollBars() {
        QtConsole c;
        qt::LogView* memo = c.window.log();
        // With the bars always on, the text area keeps its size whether the log is empty or
        // overflowing.
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->focusPolicy(), Qt::StrongFocus);
        QVERIFY(memo->toPlainText().isEmpty());
    }

    void padIsNoTabStopAndNoButtonIsDefault() {
        QtConsole c;
        QCOMPARE(c.window.pad()->focusPolicy(), Qt::NoFocus);
        // An odd side gives the pad a middle pixel: 261 is 130 + 1 + 130, and at x = 130 the drag
        // tests expect a steering value of 0.
        QCOMPARE(c.window.GetPadSize().Width, 261);
        QCOMPARE(c.window.GetPadSize().Height, 261);
        for (Cid id : {Cid::BtnStop, Cid::BtnForward, Cid::BtnBackward, Cid::BtnTurnLeft,
                       Cid::BtnTurnRight, Cid::BtnReconnect}) {
            // In a dialog, Qt lets Enter click a default or auto-default button, whereas here
            // Return in EditSend has to send the command.
            QVERIFY(!c.button(id)->isDefault());
            QVERIFY(!c.button(id)->autoDefault());
        }
    }

    void startState() {
        QtConsole c;
        // Has to come first, because QApplication::focusWidget() is null until one of the
        // application's windows is active.
        QVERIFY(c.showActive());
        QCOMPARE(c.name(c.focused()), QStringLiteral("EditSend"));
        // The timer is set up but idle while there is no link; connecting is what starts it. A
        // precise timer keeps to the millisecond, where Qt's coarse type may drift by five
        // percent.
        QVERIFY(!c.window.timer().isActive());
        QCOMPARE(c.window.timer().interval(), 10);
        QCOMPARE(c.window.timer().timerType(), Qt::PreciseTimer);
        QVERIFY(!c.form.IsLinkUp());
    }

    // The separator is a single char, so a locale whose sign does not fit in one falls back to the
    // point. The last check compares with the system locale instead of a fixed sign, so it passes
    // on any machine.
    void decimalSeparatorFromTheLocale() {
        QCOMPARE(qt::decimalSeparator(QLocale::c()), '.');
        QCOMPARE(qt::decimalSeparator(QLocale(QLocale::German, QLocale::Germany)), ',');
        // Arabic in Egypt writes U+066B, which is not one byte of the code page.
        QCOMPARE(qt::decimalSeparator(QLocale(QLocale::Arabic, QLocale::Egypt)), '.');
        QtConsole c;
        QCOMPARE(c.form.Format.DecimalSeparator, qt::decimalSeparator(QLocale::system()));
    }

    // The rows fix the rule: drop the directory, cut at the first dot, keep the first letter as it
    // is and lower the rest. The directory has to go first, or /a/b.c/Tool.Ex.bin would be cut
    // inside b.c. A name that starts with a dot leaves an empty title, and "poise" gains no
    // capital.
    void applicationTitle_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/local/bin/poise"
                               << "poise";
        QTest::newRow("capitals") << "/opt/POISE"
                                  << "Poise";
        QTest::newRow("extension") << "/opt/Poise.EXE"
                                   << "Poise";
        QTest::newRow("first dot") << "/a/b.c/Tool.Ex.bin"
                                   << "Tool";
        QTest::newRow("no directory") << "CONSOLE.x"
                                      << "Console";
        QTest::newRow("dot first") << "/home/u/.poise"
                                   << "";
        QTest::newRow("non-ASCII") << "/x/ÄRGER"
                                   << "Ärger";
    }
    void applicationTitle() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(qt::applicationTitle(path), title);
    }
};

// The generated main creates the QApplication that widgets cannot exist without. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
