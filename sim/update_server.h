// The server the tool asks once per run whether a newer version exists: it
// answers the first line of each connection with a fixed text, in one piece,
// and leaves closing to the client.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpServer;

class UpdateServer : public QObject {
    Q_OBJECT
public:
    // An empty answer: lines are read and logged, never answered.
    explicit UpdateServer(const QByteArray &answer, QObject *parent = nullptr);

    // Listens on 127.0.0.1 and prints "update listening 127.0.0.1:PORT".
    bool listen(quint16 port, QString *error);

private:
    void attach();

    QByteArray answer_;
    QTcpServer *server_ = nullptr;
};
