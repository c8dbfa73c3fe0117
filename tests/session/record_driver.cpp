// Records a steady stream of running-information sets and cell frames into
// the folder given until it is killed; prints the pack file's path once the
// recording runs. The recorder test kills it and reads what survived.
#include "core/running_info_decode.h"
#include "session/recorder.h"
#include "session/telemetry.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    session::Telemetry telemetry;
    session::Recorder recorder(telemetry);
    recorder.setBmcNumber(QStringLiteral("1"));
    if (!recorder.start(QString::fromLocal8Bit(argv[1])))
        return 1;
    std::printf("%s\n", qPrintable(recorder.packPath()));
    std::fflush(stdout);

    // A set every 10 ms, as a fast poll would bring it.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&telemetry] {
        telemetry.publishPack(core::decodePack("41200000", "43C80000"));
        telemetry.publishStateOfCharge(core::decodeStateOfCharge("81F40CE4", "0CE01405"));
        telemetry.publishCellFrame("09A11101", "10100000", "00000000");
        telemetry.publishCellFrame("09A11201", "0CE40CE5", "0CE60CE7");
        telemetry.publishAlarms(core::decodeAlarms("8102191E", "14407B73"));
    });
    tick.start(10);
    return app.exec();
}
