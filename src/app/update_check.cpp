/*
 * Runs one short query off a timer that belongs to the main window. Each tick advances a counter,
 * and fixed counts open the socket, send the question, then close the socket and stop the timer.
 * The answer comes in between ticks through readyRead and ends up in the version flag and the hint
 * label. The constructor connects the timer but gives it no period.
 */
#include "app/update_check.h"

#include "ui/controls.h"
#include "ui/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

namespace comm {

namespace {

constexpr int kConnectAt = 2;
constexpr int kQueryAt = 4;
constexpr int kLastTick = 6;

} // namespace

UpdateCheck::UpdateCheck(QWidget *main, const session::Language &language, const QString &server,
                         QObject *parent)
    : QObject(parent), main_(main), language_(language), server_(parseUpdateServer(server)),
      timer_(ui::child<QTimer>(main, QStringLiteral("升级查询控制定时器"))),
      hint_(ui::child<QLabel>(main, QStringLiteral("新版提示"))) {
    auto *group = ui::child<QGroupBox>(main, QStringLiteral("分组框2"));
    socket_ = new QTcpSocket(group);
    socket_->setObjectName(QStringLiteral("升级查询客户端"));
    connect(socket_, &QTcpSocket::readyRead, this, [this] { onAnswer(socket_->readAll()); });
    connect(timer_, &QTimer::timeout, this, &UpdateCheck::tick);
}

UpdateCheck::~UpdateCheck() {
    // The socket is a child of the group box, so it may already be gone with the main window; the
    // QPointer is null then.
    if (socket_)
        socket_->abort();
}

void UpdateCheck::tick() {
    // The counter starts at 0 and is lifted to 1, so the first tick already reaches 2 and
    // connects. The sixth tick reaches 7, stops the timer and leaves 6 behind, so a restarted
    // timer would only stop again and not ask twice.
    if (updateTick_ < 1)
        updateTick_ = 1;
    ++updateTick_;
    if (updateTick_ == kConnectAt && server_ && socket_) {
        // Asynchronous: the host lookup and the connect never hold the UI thread.
        socket_->abort();
        socket_->connectToHost(server_->host, server_->port);
    }
    // A connection not up by this tick is not asked later.
    if (updateTick_ == kQueryAt && socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(updateQueryLine());
    if (updateTick_ > kLastTick) {
        updateTick_ = kLastTick;
        ui::setTimerPeriod(timer_, 0);
        if (socket_)
            socket_->abort();
    }
}

void UpdateCheck::onAnswer(const QByteArray &piece) {
    // The piece must match exactly: "1" followed by a line end counts as no new version.
    if (piece == "1") {
        setNewVersion(true);
        hint_->setText(language_.pick(QStringLiteral("请升级新版本"),
                                      QStringLiteral("Please upgrade to a new version")));
        return;
    }
    setNewVersion(false);
}

void UpdateCheck::setNewVersion(bool available) {
    if (std::exchange(newVersion_, available) != available)
        emit newVersionAvailableChanged(available);
}

} // namespace comm
