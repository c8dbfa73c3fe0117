// A main window over test-double transports, in a data directory of its own.
#pragma once

#include "app/main_window.h"
#include "session/transport.h"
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

// Records what is written; the test decides how opening ends.
template <class Base, class Settings> class FakeTransport : public Base {
public:
    using Base::Base;
    void configure(const Settings &s) override { settings = s; }
    void open() override {
        ++opens;
        if (deferOpen)
            return;
        finishOpen(!failOpen);
    }
    void finishOpen(bool ok) {
        open_ = ok;
        if (ok)
            emit this->opened();
        else
            emit this->openFailed(QStringLiteral("refused by the test"));
    }
    void close() override {
        if (open_)
            ++closes;
        open_ = false;
    }
    void write(const QByteArray &bytes) override {
        if (open_)
            written += bytes;
    }
    bool isOpen() const override { return open_; }
    // Then afterInject: by default the harness shows what arrived at once.
    void inject(const QByteArray &bytes) {
        emit this->dataReceived(bytes);
        if (afterInject)
            afterInject();
    }
    void drop() {
        open_ = false;
        emit this->lost(QStringLiteral("gone"));
    }
    QByteArray take() {
        QByteArray out = written;
        written.clear();
        return out;
    }

    Settings settings;
    QByteArray written;
    std::function<void()> afterInject;
    bool failOpen = false;
    bool deferOpen = false;
    int opens = 0;
    int closes = 0;

private:
    bool open_ = false;
};

using FakeSerial = FakeTransport<comm::SerialTransportBase, comm::SerialSettings>;
using FakeTcp = FakeTransport<comm::TcpTransportBase, comm::TcpSettings>;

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
