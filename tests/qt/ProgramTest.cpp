// The real program: it starts with no arguments, and ends with exit code 0 when its window is
// closed, here by SIGTERM, which closes the window as its close button would.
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
        QString display;
        for (int n = 999; n > 900 && display.isEmpty(); --n)
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                display = QStringLiteral(":%1").arg(n);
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
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
