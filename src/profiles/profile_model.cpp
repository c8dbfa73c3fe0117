#include "profiles/profile_model.h"

#include "core/param_catalogue.h"
#include "ui/colours.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace profiles {

namespace {

struct StatusInfo {
    RowStatus status;
    const char16_t *chinese;
    const char16_t *english;
    QColor colour;
};

const StatusInfo kStatuses[] = {
    {RowStatus::None, u"", u"", ui::colours::kWhite},
    {RowStatus::Equal, u"相同", u"equal", ui::colours::kGreen},
    {RowStatus::Differs, u"不同", u"differs", ui::colours::kYellow},
    {RowStatus::OnlyInFile, u"仅文件中有", u"only in the file", ui::colours::kCyan},
    {RowStatus::Unreadable, u"无法读取", u"not readable", ui::colours::kGrey},
    {RowStatus::Written, u"已写入", u"written", QColor(170, 200, 255)},
    {RowStatus::Verified, u"已核实", u"verified", QColor(0, 200, 80)},
    {RowStatus::Mismatch, u"写后不符", u"mismatch after write", ui::colours::kRed},
    {RowStatus::ReadOnly, u"只读", u"read-only", QColor(255, 200, 150)},
    {RowStatus::NotInstalled, u"BIC未安装", u"board not installed", QColor(255, 200, 150)},
};

const StatusInfo &infoOf(RowStatus s) {
    return *std::find_if(std::begin(kStatuses), std::end(kStatuses),
                         [s](const StatusInfo &i) { return i.status == s; });
}

// Null gives an empty string; the default case of reasonOf() relies on this.
QString text(const char16_t *s) {
    return s ? QString::fromUtf16(s) : QString();
}

struct Header {
    const char16_t *chinese;
    const char16_t *english;
};
// Indexed by column number, so the order must follow the Column enum.
const Header kHeaders[ProfileModel::ColumnCount] = {
    {u"键", u"Key"},
    {u"名称", u"Caption"},
    {u"单位", u"Unit"},
    {u"设备值", u"Device value"},
    {u"文件值", u"File value"},
    {u"状态", u"Status"},
    {u"选择", u"Check"},
    {u"一致性", u"Consistency"},
};

// Why a row has its status, for the tooltip.
struct Reason {
    const char16_t *chinese;
    const char16_t *english;
};
Reason reasonOf(RowStatus s) {
    switch (s) {
    case RowStatus::Equal:
        return {u"设备值与文件值相同", u"The device holds the file's value"};
    case RowStatus::Differs:
        return {u"设备值与文件值不同", u"The device holds another value than the file"};
    case RowStatus::OnlyInFile:
        return {u"设备未给出此参数的值", u"The device gave no value for this parameter"};
    case RowStatus::Written:
        return {u"已确认写入，等待读回", u"Acknowledged; reading it back"};
    case RowStatus::Verified:
        return {u"已写入并读回相同", u"Written and read back equal"};
    case RowStatus::Mismatch:
        return {u"已写入，但读回的值不同", u"Written, but read back a different value"};
    case RowStatus::ReadOnly:
        return {u"设备值与文件值不同，但此参数不能写入",
                u"The device holds another value, and this parameter "
                u"cannot be written"};
    case RowStatus::NotInstalled:
        return {u"设备上没有安装这块BIC", u"The device has no such BIC installed"};
    default:
        return {nullptr, nullptr};
    }
}

// A temperature's unit is a picture on its page; the table writes it out.
QString unitOf(const core::ParamEntry &e) {
    if (e.unit)
        return text(e.unit);
    return std::string_view(e.page) == "temperature" ? QStringLiteral("°C") : QString();
}

core::KnownValues valuesOf(const session::Profile &p) {
    return session::knownValuesOf(p);
}

} // namespace

// A valid parent is a cell, and cells of a flat table have no children.
int ProfileModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProfileModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProfileModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ProfileTableRow &r = rows_[static_cast<std::size_t>(index.row())];
    const core::ParamEntry *e = core::findParam(r.id.key);
    const auto pick = [this](const QString &zh, const QString &en) { return chinese_ ? zh : en; };
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Key:
            return r.id.bic ? QStringLiteral("BIC%1 %2").arg(r.id.bic).arg(QString::fromStdString(r.id.key))
                            : QString::fromStdString(r.id.key);
        case Caption:
            return e ? pick(text(e->chinese), text(e->english)) : QString();
        case Unit:
            return e ? unitOf(*e) : QString();
        case Device:
            return r.device.value_or(r.unreadable ? QStringLiteral("—") : QString());
        case File:
            return r.file.value_or(QString());
        case Status:
            return statusText(r.status, chinese_);
        case Consistency: {
            // The rules' own words; the tooltip says which side breaks each.
            QStringList words;
            for (const auto *rules : {&r.deviceRules, &r.fileRules})
                for (const core::ConsistencyRule *rule : *rules)
                    if (const QString w = text(chinese_ ? rule->chinese : rule->english); !words.contains(w))
                        words << w;
            return words.join(QStringLiteral("; "));
        }
        default:
            return {};
        }
    }
    if (staleAt_.isValid() && index.column() == Device && r.device) {
        if (role == Qt::ForegroundRole)
            return QColor(128, 128, 128);
        if (role == Qt::ToolTipRole) {
            const QString at = staleAt_.toString(QStringLiteral("hh:mm:ss"));
            return pick(QStringLiteral("读取于 %1，链路重启之前").arg(at),
                        QStringLiteral("read %1, before the link restarted").arg(at));
        }
    }
    if (role == Qt::CheckStateRole && index.column() == Check)
        return r.checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::BackgroundRole && index.column() == Status)
        return colourOf(r.status);
    if (role == Qt::BackgroundRole && index.column() == Consistency &&
        !(r.deviceRules.empty() && r.fileRules.empty()))
        return ui::colours::kOrange;
    if (role == Qt::ToolTipRole && index.column() == Status) {
        if (!r.reasonChinese.isEmpty() || !r.reasonEnglish.isEmpty())
            return pick(r.reasonChinese, r.reasonEnglish);
        const Reason why = reasonOf(r.status);
        return pick(text(why.chinese), text(why.english));
    }
    if (role == Qt::ToolTipRole && index.column() == Consistency) {
        QStringList lines;
        for (const core::ConsistencyRule *rule : r.deviceRules)
            lines << pick(QStringLiteral("设备："), QStringLiteral("Device: ")) +
                         text(chinese_ ? rule->chinese : rule->english);
        for (const core::ConsistencyRule *rule : r.fileRules)
            lines << pick(QStringLiteral("文件："), QStringLiteral("File: ")) +
                         text(chinese_ ? rule->chinese : rule->english);
        return lines.join(u'\n');
    }
    return {};
}

QVariant ProfileModel::headerData(int section, Qt::Orientation o, int role) const {
    // Sections out of range go to the base class, which keeps the index into kHeaders within
    // bounds.
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, o, role);
    return text(chinese_ ? kHeaders[section].chinese : kHeaders[section].english);
}

Qt::ItemFlags ProfileModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == Check && checkable(index.row()))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool ProfileModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || index.column() != Check || role != Qt::CheckStateRole || !checkable(index.row()))
        return false;
    rows_[static_cast<std::size_t>(index.row())].checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index);
    return true;
}

// Texts are chosen in data() at each request, so no row has to change; the views only need to be
// told to ask again.
void ProfileModel::setChinese(bool chinese) {
    chinese_ = chinese;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    changedAll();
}

// The pointer leads into rows_, so adding or removing rows can leave it dangling. Use it at once
// and don't keep it.
const ProfileTableRow *ProfileModel::row(const session::ProfileRow &id) const {
    const int i = indexOf(id);
    return i < 0 ? nullptr : &rows_[static_cast<std::size_t>(i)];
}

int ProfileModel::indexOf(const session::ProfileRow &id) const {
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [&id](const ProfileTableRow &r) { return r.id == id; });
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

// Finds the row or appends an empty one. The reference holds only until the next insertion, as the
// vector may move its elements.
ProfileTableRow &ProfileModel::rowFor(const session::ProfileRow &id) {
    const int i = indexOf(id);
    if (i >= 0)
        return rows_[static_cast<std::size_t>(i)];
    const int at = rowCount();
    // The views must hear of the new row around the push_back. First and last are both the old row
    // count, since exactly one row is added at the end.
    beginInsertRows({}, at, at);
    ProfileTableRow fresh;
    fresh.id = id;
    rows_.push_back(std::move(fresh));
    endInsertRows();
    return rows_.back();
}

void ProfileModel::setDevice(const session::Profile &device) {
    device_ = device;
    // The profile's own parameters get bic 0 and a board's get its bic, so one key can have
    // several rows. A row that the profile does not mention keeps its device value; clearDevice()
    // empties it.
    for (const auto &[key, v] : device_.parameters)
        rowFor({key, 0}).device = v.value;
    for (const session::ProfileBoard &b : device_.boards) {
        for (const auto &[key, v] : b.parameters)
            rowFor({key, b.bic}).device = v.value;
    }
    compare();
}

void ProfileModel::markUnreadable(const session::ProfileRow &id, const QString &chinese,
                                  const QString &english) {
    ProfileTableRow &r = rowFor(id);
    // The flag does not set the status by itself. compare() applies it where the comparison has no
    // entry for the row or finds it only in the file, and a write result goes before both.
    r.unreadable = true;
    r.device.reset();
    r.reasonChinese = chinese;
    r.reasonEnglish = english;
    compare();
}

void ProfileModel::markDeviceStale(const QDateTime &readAt) {
    staleAt_ = readAt;
    if (!rows_.empty())
        emit dataChanged(index(0, Device), index(rowCount() - 1, Device));
}

void ProfileModel::dropBoardsAbove(int installed) {
    std::erase_if(device_.boards, [installed](const session::ProfileBoard &b) { return b.bic > installed; });
    bool any = false;
    for (ProfileTableRow &r : rows_) {
        if (r.id.bic > installed && (r.device || r.unreadable)) {
            r.device.reset();
            r.unreadable = false;
            any = true;
        }
    }
    const auto gone = std::remove_if(rows_.begin(), rows_.end(), [installed](const ProfileTableRow &r) {
        return r.id.bic > installed && !r.file;
    });
    if (gone != rows_.end()) {
        beginResetModel();
        rows_.erase(gone, rows_.end());
        endResetModel();
        any = true;
    }
    if (any)
        compare();
}

void ProfileModel::clearDevice() {
    staleAt_ = {};
    device_ = {};
    for (ProfileTableRow &r : rows_) {
        r.device.reset();
        r.unreadable = false;
        r.write.reset();
        r.reasonChinese.clear();
        r.reasonEnglish.clear();
    }
    // Rows the file does not hold have nothing left to show.
    const auto gone =
        std::remove_if(rows_.begin(), rows_.end(), [](const ProfileTableRow &r) { return !r.file; });
    if (gone != rows_.end()) {
        beginResetModel();
        rows_.erase(gone, rows_.end());
        endResetModel();
    }
    compare();
}

void ProfileModel::setFile(const std::optional<session::Profile> &file) {
    file_ = file;
    for (ProfileTableRow &r : rows_) {
        r.file.reset();
        // A write result belongs to the value of the file before. Left in place, it would hide the
        // new comparison and keep the row out of rowsToWrite().
        r.write.reset();
    }
    if (file_) {
        for (const auto &[key, v] : file_->parameters)
            rowFor({key, 0}).file = v.value;
        for (const session::ProfileBoard &b : file_->boards) {
            for (const auto &[key, v] : b.parameters)
                rowFor({key, b.bic}).file = v.value;
        }
    }
    // Has to run before the check marks are set, since they are taken from the status it works
    // out.
    compare();
    // A fresh comparison proposes every row that differs.
    for (ProfileTableRow &r : rows_)
        r.checked = r.status == RowStatus::Differs || r.status == RowStatus::OnlyInFile;
    // compare() told the views before the check marks changed, so they are told once more.
    changedAll();
}

void ProfileModel::setWriteOutcome(const session::WriteOutcome &o) {
    ProfileTableRow &r = rowFor(o.row);
    r.write = o.result;
    // Only these two results come with a value read back; for the others the row goes on showing
    // the device value it had.
    if (o.result == session::WriteResult::Verified || o.result == session::WriteResult::Mismatch)
        r.device = o.readBack;
    r.reasonChinese = o.chinese;
    r.reasonEnglish = o.english;
    compare();
}

void ProfileModel::setChecked(const session::ProfileRow &id, bool checked) {
    const int i = indexOf(id);
    if (i < 0)
        return;
    // Goes through setData() so that the view hears of the change just as after a click.
    setData(index(i, Check), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

bool ProfileModel::checkable(int row) const {
    if (row < 0 || row >= rowCount())
        return false;
    const RowStatus s = rows_[static_cast<std::size_t>(row)].status;
    return s != RowStatus::ReadOnly && s != RowStatus::NotInstalled;
}

std::vector<std::pair<session::ProfileRow, QString>> ProfileModel::rowsToWrite() const {
    std::vector<std::pair<session::ProfileRow, QString>> out;
    for (const ProfileTableRow &r : rows_) {
        // Testing r.file guards the dereference below. Testing r.write leaves out a row already
        // tried: a refused write shows as Differs, yet is not offered again until setFile() or
        // clearDevice() drops the result.
        if (r.checked && r.file && !r.write &&
            (r.status == RowStatus::Differs || r.status == RowStatus::OnlyInFile))
            out.emplace_back(r.id, *r.file);
    }
    return out;
}

int ProfileModel::count(RowStatus status) const {
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(),
                                          [status](const ProfileTableRow &r) { return r.status == status; }));
}

QColor ProfileModel::colourOf(RowStatus status) {
    return infoOf(status).colour;
}

QString ProfileModel::statusText(RowStatus status, bool chinese) {
    const StatusInfo &i = infoOf(status);
    return text(chinese ? i.chinese : i.english);
}

void ProfileModel::compare() {
    std::map<std::pair<std::string, int>, session::DiffStatus> diff;
    if (file_) {
        for (const session::DiffRow &d : session::compareProfiles(device_, *file_))
            diff[{d.key, d.bic}] = d.status;
    }
    for (ProfileTableRow &r : rows_) {
        if (r.write) {
            switch (*r.write) {
            case session::WriteResult::Pending:
                r.status = RowStatus::Written;
                break;
            case session::WriteResult::Verified:
                r.status = RowStatus::Verified;
                break;
            case session::WriteResult::Mismatch:
                r.status = RowStatus::Mismatch;
                break;
            default: // refused, no reply, unknown: the device still differs, the reason says why
                r.status = RowStatus::Differs;
                break;
            }
            continue;
        }
        const auto d = diff.find({r.id.key, r.id.bic});
        if (d == diff.end()) {
            r.status = r.unreadable ? RowStatus::Unreadable : RowStatus::None;
            continue;
        }
        switch (d->second) {
        case session::DiffStatus::Equal:
            r.status = RowStatus::Equal;
            break;
        case session::DiffStatus::Differs:
            r.status = RowStatus::Differs;
            break;
        case session::DiffStatus::OnlyInFile:
            r.status = r.unreadable ? RowStatus::Unreadable : RowStatus::OnlyInFile;
            break;
        case session::DiffStatus::Unreadable:
            r.status = RowStatus::Unreadable;
            break;
        case session::DiffStatus::ReadOnly:
            r.status = RowStatus::ReadOnly;
            break;
        case session::DiffStatus::NotInstalled:
            r.status = RowStatus::NotInstalled;
            break;
        case session::DiffStatus::OnlyOnDevice:
            r.status = RowStatus::None;
            break;
        }
    }
    evaluateRules();
    changedAll();
}

// Checks each profile as a whole, then hands every break to the rows it names. A break with bic 2
// and two keys marks those two rows of board 2, but not the rows with the same keys and bic 0.
void ProfileModel::evaluateRules() {
    deviceBreaks_ = core::checkConsistency(valuesOf(device_));
    fileBreaks_ = file_ ? core::checkConsistency(valuesOf(*file_)) : std::vector<core::RuleBreak>{};
    for (ProfileTableRow &r : rows_) {
        // Runs again on each comparison, so without clearing, the same rule would pile up in the
        // tooltip. The lists hold plain pointers to the rules and don't own them.
        r.deviceRules.clear();
        r.fileRules.clear();
        const auto involved = [&r](const core::RuleBreak &b) {
            return b.bic == r.id.bic && std::find(b.keys.begin(), b.keys.end(), r.id.key) != b.keys.end();
        };
        for (const core::RuleBreak &b : deviceBreaks_)
            if (involved(b))
                r.deviceRules.push_back(b.rule);
        for (const core::RuleBreak &b : fileBreaks_)
            if (involved(b))
                r.fileRules.push_back(b.rule);
    }
}

void ProfileModel::changedAll() {
    // An empty table has no last row: rowCount() - 1 would be -1 and give an invalid index.
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

} // namespace profiles
