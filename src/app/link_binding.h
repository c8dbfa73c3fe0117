// The main window's controls of the link: they feed its settings and inputs
// and show its phase, counters and replies. The link itself holds no widget.
#pragma once

#include "session/link.h"

#include <QObject>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace monitor {
class Monitor;
}
namespace ui {
class Lamp;
}

namespace app {

class LinkBinding : public QObject {
    Q_OBJECT
public:
    // Also binds the protocol monitor to the link.
    LinkBinding(QWidget *main, comm::Link &link, monitor::Monitor &monitor, QObject *parent = nullptr);

    // What the eight connection controls hold now.
    comm::LinkSettings settingsFromControls() const;
    // The eight connection settings; they stay disabled while a reconnect is pending.
    void setSettingsEnabled(bool on);

private:
    void pushSettings();
    void pushLanguage();
    void showPhase(comm::LinkPhase phase);

    QWidget *main_;
    comm::Link &link_;
    QPushButton *button_;
    QRadioButton *serialRadio_;
    QRadioButton *networkRadio_;
    QComboBox *portCombo_;
    QComboBox *modeCombo_;
    QLineEdit *hostEdit_;
    QLineEdit *portEdit_;
    QLineEdit *passwordEdit_;
    QLineEdit *bmcEdit_;
    QLineEdit *freshEdit_;
    QLineEdit *repeatEdit_;
    ui::Lamp *serialLamp_;
    ui::Lamp *networkLamp_;
    QLabel *txCountLabel_;
    QLabel *rxCountLabel_;
};

} // namespace app
