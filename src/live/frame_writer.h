// Writes the texts and colours of live labels at most once per frame: a
// sample only marks its label dirty, and the frame timer writes the latest
// value. Fifty replies in one frame cost one setText per label, not fifty.
// Frames follow the status-refresh tick when one is given, so that lamps,
// counters and labels repaint together in one pass.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QWidget;

namespace live {

class FrameWriter : public QObject {
    Q_OBJECT
public:
    // Without a tick to follow (or while it stands still).
    static constexpr int kFrameMs = 100;

    explicit FrameWriter(QObject *parent = nullptr);

    void setText(QLabel *l, const QString &text);
    void setBackground(QWidget *w, const QColor &c);
    void setTextColour(QWidget *w, const QColor &c);
    // A bar's new value repaints where QProgressBar would, but with the
    // frame's other writes rather than at once.
    void setValue(QProgressBar *bar, int value);

    // Writes pending values on every timeout of tick instead of a timer of
    // its own while tick runs.
    void followTick(QTimer *tick);

    // Writes everything pending now (the frame timer calls it; so may tests
    // and anything that must read a label at once).
    void flush();
    bool pending() const { return !pending_.empty(); }
    // setText calls made on labels so far.
    std::uint64_t textWrites() const { return textWrites_; }

private:
    struct Pending {
        const QWidget *key; // compared on every write; widget says if it still lives
        QPointer<QWidget> widget;
        std::optional<QString> text;
        std::optional<QColor> background;
        std::optional<QColor> textColour;
        std::optional<int> value;
    };
    Pending &entry(QWidget *w);

    std::vector<Pending> pending_;
    QTimer frame_;
    QPointer<QTimer> tick_;
    std::uint64_t textWrites_ = 0;
};

} // namespace live
