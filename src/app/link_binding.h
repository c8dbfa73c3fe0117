// The main window's controls of the link: they feed its settings and inputs
// and show its phase, counters and replies. The link itself holds no widget.
#pragma once

#include "app/connection_settings.h"
#include "session/language.h"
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
    // Also binds the protocol monitor to the link. The connection controls
    // edit settings' buffer and show it; the link follows the buffer, and
    // Start applies it.
    LinkBinding(QWidget *main, comm::Link &link, monitor::Monitor &monitor, ConnectionSettings &settings,
                const session::Language &language, QObject *parent = nullptr);

    // The eight connection settings; they stay disabled while a reconnect is pending.
    void setSettingsEnabled(bool on);

private:
    void pushSettings();
    // The buffer into the controls that differ from it (a control being
    // typed in already holds it, and keeps its cursor).
    void showSettings(bool fromValue);
    void pushLanguage();
    void showPhase(comm::LinkPhase phase);

    QWidget *main_;
    const session::Language &language_;
    comm::Link &link_;
    ConnectionSettings &settings_;
    bool showing_ = false;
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
