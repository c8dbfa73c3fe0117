// A main window over test-double transports, in a data directory of its own.
#pragma once

#include "app/main_window.h"
#include "support/fake_transport.h"
#include "support/wait.h"
#include "ui/controls.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

namespace test {

struct Harness {
    // keyDir: where the password key lives (default: a folder of its own).
    explicit Harness(const QByteArray &settingsFile = {}, const QByteArray &factoryFile = {},
                     const QString &keyDir = {}) {
        if (!settingsFile.isNull())
            writeFile(QStringLiteral("bms_user.txt"), settingsFile);
        if (!factoryFile.isNull())
            writeFile(QStringLiteral("BMS_Factory.txt"), factoryFile);
        serial = new FakeSerial;
        tcp = new FakeTcp;
        app::Options o;
        o.dataDir = dir.path();
        o.keyDir = keyDir.isEmpty() ? dir.filePath(QStringLiteral("key")) : keyDir;
        o.transports = {serial, tcp};
        window = std::make_unique<app::MainWindow>(o);
        serial->setParent(window.get());
        tcp->setParent(window.get());
        // Tests read labels right after a line; live labels wait for their frame otherwise.
        serial->afterInject = tcp->afterInject = [w = window.get()] { w->frames().flush(); };
    }

    void writeFile(const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    QByteArray readFile(const QString &name) const {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    template <class T> T *get(const QString &name) const { return ui::child<T>(window.get(), name); }
    comm::Link &link() const { return window->link(); }
    comm::LinkState &state() const { return window->state(); }

    // Sets the network settings and presses Start.
    void startTcp(int mode = 1, const QString &bmc = QStringLiteral("100000000"));
    void startSerial();
    void click(const QString &button);

    QTemporaryDir dir;
    FakeSerial *serial = nullptr;
    FakeTcp *tcp = nullptr;
    std::unique_ptr<app::MainWindow> window;
};

// Answers the next modal message box with OK; its title and text land here.
struct MessageBoxCatcher : QObject {
    MessageBoxCatcher() {
        QTimer::singleShot(0, this, [this] { catchBox(); });
    }
    void catchBox() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
            return;
        }
        if (++tries < 200)
            QTimer::singleShot(5, this, [this] { catchBox(); });
    }
    QString title;
    QString text;
    int tries = 0;
};

// The lines of a monitor pane.
QStringList paneLines(const QPlainTextEdit *pane);

} // namespace test
