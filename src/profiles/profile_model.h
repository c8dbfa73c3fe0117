// The rows of the profile window as data: what the device answered, what the
// file holds, how they compare and what became of a write. The table view
// shows this model; nothing learns a row's state from a cell's text.
#pragma once

#include "core/consistency.h"
#include "session/profile.h"
#include "session/profile_jobs.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace profiles {

enum class RowStatus {
    None,         // read, and no file to compare with
    Equal,        // device and file agree
    Differs,      // both known, not alike
    OnlyInFile,   // the device gave no value for it
    Unreadable,   // no reply, or refused
    Written,      // acknowledged, not yet read back
    Verified,     // read back equal
    Mismatch,     // read back different
    ReadOnly,     // differs, and cannot be written
    NotInstalled, // a board the device does not have
};

struct ProfileTableRow {
    session::ProfileRow id;
    std::optional<QString> device; // nothing: not read (yet)
    std::optional<QString> file;   // nothing: not in the file
    bool unreadable = false;       // asked and gave no value
    RowStatus status = RowStatus::None;
    QString reasonChinese, reasonEnglish; // why the status is what it is, where it needs saying
    bool checked = false;
    std::optional<session::WriteResult> write; // what the last write did to it
    // Broken rules involving the row (device's values, then the file's).
    std::vector<const core::ConsistencyRule *> deviceRules, fileRules;
};

class ProfileModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Key, Caption, Unit, Device, File, Status, Check, Consistency, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    void setChinese(bool chinese);
    bool chinese() const { return chinese_; }

    const std::vector<ProfileTableRow> &rows() const { return rows_; }
    const ProfileTableRow *row(const session::ProfileRow &id) const;
    int indexOf(const session::ProfileRow &id) const;

    // The device's values so far (a read starts them afresh).
    void setDevice(const session::Profile &device);
    void markUnreadable(const session::ProfileRow &id, const QString &chinese, const QString &english);
    void clearDevice();
    // The link restarted since the device's values were read (at readAt):
    // they show grey, with when they were read, until the next read.
    void markDeviceStale(const QDateTime &readAt);
    bool deviceStale() const { return staleAt_.isValid(); }
    // Boards above the installed count are gone: their device values and
    // the rows the file does not hold go too.
    void dropBoardsAbove(int installed);
    // The file to compare with (nothing: none).
    void setFile(const std::optional<session::Profile> &file);
    const std::optional<session::Profile> &file() const { return file_; }
    const session::Profile &device() const { return device_; }
    // What a write did to a row.
    void setWriteOutcome(const session::WriteOutcome &outcome);
    void setChecked(const session::ProfileRow &id, bool checked);
    // Whether a row's check can be set (a read-only row or a board the device lacks: not).
    bool checkable(int row) const;

    // The checked rows whose device value differs from the file's, with the
    // file's value.
    std::vector<std::pair<session::ProfileRow, QString>> rowsToWrite() const;
    // The rules broken over the device's and over the file's values.
    const std::vector<core::RuleBreak> &deviceBreaks() const { return deviceBreaks_; }
    const std::vector<core::RuleBreak> &fileBreaks() const { return fileBreaks_; }
    int count(RowStatus status) const;

    static QColor colourOf(RowStatus status);
    static QString statusText(RowStatus status, bool chinese);

private:
    ProfileTableRow &rowFor(const session::ProfileRow &id);
    void compare();
    void evaluateRules();
    void changedAll();

    std::vector<ProfileTableRow> rows_;
    session::Profile device_;
    std::optional<session::Profile> file_;
    std::vector<core::RuleBreak> deviceBreaks_, fileBreaks_;
    bool chinese_ = true;
    QDateTime staleAt_;
};

} // namespace profiles
