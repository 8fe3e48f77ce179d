// The real program: it starts with no arguments, and ends with exit code 0 when its window is
// closed, here by SIGTERM, which closes the window as its close button would; --help, --version
// and a bad argument print and end without a window.
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// True once the process has its SIGTERM handler (the SigCgt mask in /proc).
bool catchesTerm(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (1ULL << (SIGTERM - 1)));
    }
    return false;
}

// A display name that no X server has here.
QString missingDisplay() {
    for (int n = 999; n > 900; --n)
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return QStringLiteral(":%1").arg(n);
    return {};
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT
  private slots:
    void exitsWithZeroWhenClosed_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void exitsWithZeroWhenClosed() {
        QFETCH(int, signal);
        QProcess poise;
        poise.setProgram(QStringLiteral(POISE_PROGRAM));
        poise.start();
        QVERIFY(poise.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(catchesTerm(poise.processId()), 10000);
        ::kill(static_cast<pid_t>(poise.processId()), signal);
        QVERIFY(poise.waitForFinished(10000));
        QCOMPARE(poise.exitStatus(), QProcess::NormalExit);
        QCOMPARE(poise.exitCode(), 0);
    }

    // No display to open: one clear line naming what was tried, no core dump, exit code 0.
    void withoutADisplayItSaysSoAndEndsWithZero() {
        const QString display = missingDisplay();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), display);
        QProcess poise;
        poise.setProcessEnvironment(env);
        poise.setProgram(QStringLiteral(POISE_PROGRAM));
        poise.start();
        QVERIFY(poise.waitForFinished(20000));
        QCOMPARE(poise.exitStatus(), QProcess::NormalExit);
        QCOMPARE(poise.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(poise.readAllStandardError());
        QCOMPARE(err, QStringLiteral("poise: cannot open the display (tried xcb: could not connect "
                                     "to display %1)\n")
                          .arg(display));
    }

    // On a display that is not there: a program that tried to open its window would say so on
    // standard error instead.
    void argumentsPrintAndEndWithoutAWindow_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: poise\n"
                                << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "poise " POISE_VERSION "\n"
                                   << "";
        QTest::newRow("unknown") << QStringList{"--ip=127.0.0.1"} << 2 << ""
                                 << "poise: unknown option \"--ip=127.0.0.1\"\n"
                                    "Try 'poise --help'.\n";
        QTest::newRow("two") << QStringList{"--version", "x"} << 2 << ""
                             << "poise: \"--version\" takes nothing after it\n"
                                "Try 'poise --help'.\n";
    }
    void argumentsPrintAndEndWithoutAWindow() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), missingDisplay());
        QProcess poise;
        poise.setProcessEnvironment(env);
        poise.start(QStringLiteral(POISE_PROGRAM), args);
        QVERIFY(poise.waitForFinished(20000));
        QCOMPARE(poise.exitStatus(), QProcess::NormalExit);
        QCOMPARE(poise.exitCode(), code);
        const QString gotOut = QString::fromLocal8Bit(poise.readAllStandardOutput());
        if (out.isEmpty()) {
            QCOMPARE(gotOut, QString());
        } else {
            QVERIFY2(gotOut.startsWith(out) && gotOut.endsWith(QLatin1Char('\n')),
                     qPrintable(gotOut));
        }
        QCOMPARE(QString::fromLocal8Bit(poise.readAllStandardError()), err);
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
