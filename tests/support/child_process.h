// A program a test starts (bms-sim, bms-cli, bms-bridge, the tool): killed
// and waited for when the test lets go of it, and killed by the kernel when
// the test process itself dies first (a crash, an abort, ctest's time-out),
// so that no server it started runs on after it.
#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace test {

class ChildProcess : public QProcess {
public:
    explicit ChildProcess(QObject *parent = nullptr) : QProcess(parent) {
        // In the child between fork and exec: system calls only.
        setChildProcessModifier([starter = ::getpid()] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The test died before the line above: nobody would be left to stop it.
            if (::getppid() != starter)
                ::_exit(127);
        });
    }
    ~ChildProcess() override { stop(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Asks it to end for graceMs (a simulator prints what it holds on
    // SIGTERM), then kills it; 0: kills it at once.
    void stop(int graceMs = 3000) {
        if (state() == NotRunning)
            return;
        if (graceMs > 0) {
            terminate();
            if (waitForFinished(graceMs))
                return;
        }
        kill();
        waitForFinished(15000);
    }
};

} // namespace test
