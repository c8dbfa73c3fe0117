// The language texts are shown in. The window's language radio buttons set
// it; whoever writes a text in the language of the moment reads it here and
// follows changed(). Recordings, profiles and bms-cli never depend on it.
#pragma once

#include <QObject>
#include <QString>

namespace session {

class Language : public QObject {
    Q_OBJECT
public:
    explicit Language(QObject *parent = nullptr);

    bool chinese() const { return chinese_; }
    // Emits changed() when the language is another one.
    void setChinese(bool chinese);
    // The text of the language of the moment.
    QString pick(const QString &chinese, const QString &english) const {
        return chinese_ ? chinese : english;
    }

signals:
    void changed(bool chinese);

private:
    bool chinese_ = true;
};

} // namespace session
