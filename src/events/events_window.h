// The event history window "eventsWindow": the events of the store, newest
// last, filtered by text and kind, exported as CSV, and the freeze frame of
// the selected event. New events appear as the store takes them.
#pragma once

#include "session/event_store.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace events {

class EventsWindow : public QWidget {
    Q_OBJECT
public:
    // The newest this many events of the store are loaded on opening.
    static constexpr int kLoaded = 5000;
    // The largest size bound the window offers, MB.
    static constexpr int kMaxSizeLimitMb = 100000;

    // A separate window owned by main, in the language selected there.
    EventsWindow(QWidget *main, session::EventStore &store);

    void applyLanguage(bool chinese);
    // Writes the rows shown (after the filters) as CSV; false with the reason.
    bool exportCsv(const QString &path, QString *error = nullptr) const;
    // Loads the store's events again.
    void reload();
    // The store's size bound in MB (0: none) as the window shows it.
    void setSizeLimitMb(int mb);

signals:
    // The user set another size bound.
    void sizeLimitChanged(int mb);

private:
    void append(const session::Event &e);
    void applyFilter();
    void showFreezeFrame();
    bool matches(int row) const;
    void writeRow(int row);

    session::EventStore &store_;
    std::vector<session::Event> events_; // one per table row
    bool chinese_ = true;
    QTableWidget *table_;
    QLineEdit *filter_;
    QComboBox *kind_;
    QPushButton *export_;
    QPlainTextEdit *frame_;
    QLabel *filterLabel_;
    QLabel *kindLabel_;
    QLabel *frameLabel_;
    QLabel *sizeLimitLabel_;
    QSpinBox *sizeLimit_;
};

} // namespace events
