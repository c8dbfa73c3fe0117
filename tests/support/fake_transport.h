// Test-double transports: they record what is written, and the test decides
// how opening ends and what arrives.
#pragma once

#include "session/transport.h"

#include <QByteArray>
#include <functional>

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

} // namespace test
