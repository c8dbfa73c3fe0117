// A label whose text is current at every moment but which repaints at most
// once per tick. A label written on every received chunk would otherwise
// repaint itself and the group box beneath it thousands of times a second.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

class QTimer;

namespace ui {

class TickLabel : public QLabel {
    Q_OBJECT
public:
    TickLabel(QWidget *parent, const QString &name, const QString &text = {});

    // While tick runs, a paint holds back the repaints that later texts ask
    // for until the next timeout, which repaints the label if its text moved
    // on since. Without a running tick every text repaints at once.
    void followTick(QTimer *tick);

    // The text of the last paint.
    const QString &paintedText() const { return painted_; }

protected:
    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void catchUp();

    QPointer<QTimer> tick_;
    QString painted_;
    bool joinedParent_ = false;
};

} // namespace ui
