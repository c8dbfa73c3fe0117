// Once per run, shortly after the first start of the link, asks the update
// server whether a newer version exists and shows the upgrade hint if so.
// Failures are silent; the link is never touched.
#pragma once

#include "session/language.h"
#include "session/update_query.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QLabel;
class QTcpSocket;
class QTimer;
class QWidget;

namespace comm {

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // Drives 升级查询控制定时器 of main and makes 升级查询客户端 beside it.
    // server: "HOST[:PORT]"; empty: the timer runs its course and nothing is asked.
    UpdateCheck(QWidget *main, const session::Language &language, const QString &server,
                QObject *parent = nullptr);
    ~UpdateCheck() override;

    // Handler of 升级查询控制定时器: connect at 2, ask at 4, close and stop past 6.
    void tick();
    // One piece of the answer as it arrived.
    void onAnswer(const QByteArray &piece);

    int updateTick() const { return updateTick_; }
    // The server's last answer was "1".
    bool newVersionAvailable() const { return newVersion_; }

signals:
    void newVersionAvailableChanged(bool available);

private:
    void setNewVersion(bool available);

    QWidget *main_;
    const session::Language &language_;
    std::optional<UpdateServer> server_;
    QTimer *timer_;
    QLabel *hint_;
    QPointer<QTcpSocket> socket_;
    int updateTick_ = 0;
    bool newVersion_ = false;
};

} // namespace comm
