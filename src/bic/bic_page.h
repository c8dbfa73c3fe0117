// The "BIC" calibration page: BMC-side settings for all boards (installed
// count, thermistor type) and the settings of one board (address, firmware,
// sensor channels by count or by mask), addressed by the specified-address row.
#pragma once

#include "core/bic_codec.h"

#include <QObject>
#include <QString>
#include <optional>
#include <span>
#include <string>

class QCheckBox;
class QGridLayout;
class QLabel;
class QWidget;

namespace comm {
class Link;
}

namespace bic {

// One setting row: tag, caption, display ("*"), read, edit box, save.
struct BicRow {
    const char16_t *tag;     // nullptr: no tag
    const char16_t *caption; // caption label
    const char16_t *chinese; // layout caption; the language switch owns the rest
    const char16_t *display;
    const char16_t *readButton; // nullptr: no read
    const char16_t *input;      // nullptr: no edit box
    const char16_t *saveButton; // nullptr: no save
    bool inert = false;         // buttons disabled for good, no requests
    const char *key = nullptr;  // the catalogue entry a BMC-side row shows
};

std::span<const BicRow> connectionRows();   // "所有BIC": BIC连接设定分组框 (P1, then 分组框14)
std::span<const BicRow> thermistorRows();   // "所有BIC": 热敏电阻类型设定分组框
std::span<const BicRow> addressRows();      // "每个BIC": BIC地址设定分组框
std::span<const BicRow> channelCountRows(); // "每个BIC": method 1

class BicPage : public QObject {
    Q_OBJECT
public:
    BicPage(QWidget *main, comm::Link &link, QObject *parent = nullptr);

    // The specified-address label and edit box are shown exactly while the
    // check box is checked (every click, and once at start-up).
    void applyAddressVisibility();

private:
    void buildAllBic(QWidget *page);
    void buildEachBic(QWidget *page, QWidget *calibrationButton);
    void buildMaskBlock(QGridLayout *grid, int top, core::MaskKind kind);
    void addRow(QGridLayout *grid, int line, const BicRow &row);
    void connectActions();
    void attachDecoders();

    // BMC-side rows: plain identifiers, d1[1..2] carries the byte.
    void readPlain(const QString &display, const char *id);
    void savePlain(const QString &display, const QString &edit, core::BicField field, const char *id);
    // Board requests ("09A024" + target).
    void readBoard(core::BicItem item, const QString &display);
    void saveCount(core::BicItem item, core::BicField field, const QString &edit, const QString &display);
    void readMask(core::MaskKind kind);
    void saveMask(core::MaskKind kind);
    void setAllWriteBoxes(core::MaskKind kind);
    // The board a request goes to; a refused specified address is reported.
    std::optional<std::string> target();
    // Reports a refused edit box of kFieldBoxes with its caption and range.
    void refuse(const QString &edit);
    void send(const QString &display, const core::BicRequest &r);

    // 09A10103 / 09A10107: "Done", or "Error" with the error flag.
    void decodeBmcAck(const QString &display, const std::string &d1);
    void decodeBoardReply(const std::string &d1, const std::string &d2);

    QLabel *labelNamed(const QString &name) const;
    QCheckBox *box(core::MaskKind kind, bool status, int channel) const;

    QWidget *main_;
    comm::Link &link_;
};

} // namespace bic
