// The session's clock: wall time from a monotonic clock, and no look at the
// time zone per received line.
#include "session/clock.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void followsTheWallClock() {
        session::Clock clock;
        const QDateTime system = QDateTime::currentDateTime();
        const QDateTime now = clock.now();
        QVERIFY(std::abs(now.msecsTo(system)) < 1000);
        QCOMPARE(now.offsetFromUtc(), system.offsetFromUtc());
        QCOMPARE(now.toString(QStringLiteral("hh:mm")), system.toString(QStringLiteral("hh:mm")));
        qint64 last = clock.msecsSinceEpoch();
        for (int i = 0; i < 10000; ++i) {
            const qint64 t = clock.msecsSinceEpoch();
            QVERIFY(t >= last);
            last = t;
        }
        clock.setManual(1'700'000'000'000, 3600);
        clock.advance(1500);
        QCOMPARE(clock.msecsSinceEpoch(), 1'700'000'001'500);
        QCOMPARE(clock.now().toString(QStringLiteral("hh:mm:ss.zzz")), QStringLiteral("23:13:21.500"));
    }

    // With TZ unset the C library looks at the zone file whenever local time
    // is asked for; a session fed 5000 lines must not ask per line.
    void noZoneLookupPerLine() {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("trace"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TZ"));
        // The leak check cannot run under a tracer.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("detect_leaks=0"));
        p.setProcessEnvironment(env);
        p.start(strace, {QStringLiteral("-f"), QStringLiteral("-e"),
                         QStringLiteral("trace=openat,stat,lstat,newfstatat,statx"), QStringLiteral("-o"),
                         trace, QStringLiteral(BMS_LINE_DRIVER), QStringLiteral("5000")});
        QVERIFY(p.waitForFinished(60000));
        QFile f(trace);
        if (p.exitCode() != 0 && !f.exists())
            QSKIP("strace cannot trace here");
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(f.open(QIODevice::ReadOnly));
        int lookups = 0;
        while (!f.atEnd())
            lookups += f.readLine().contains("/etc/localtime") ? 1 : 0;
        QVERIFY2(lookups <= 20, qPrintable(QString::number(lookups)));
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
