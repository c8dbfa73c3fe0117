/*
 * Reads a text file of key=value lines into lines_ once, in the constructor, then answers lookups
 * from that list. A change goes into the list first, and then the whole file is written again from
 * it in the old order, so unknown lines and comments survive. The constructor alone decides
 * writable_: once it is false, lookups and changes in memory still work, but setValue() stops
 * before the write.
 */
#include "app/options_file.h"

#include "app/settings_file.h"
#include "core/capture_codec.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <cstdlib>

namespace app {

namespace {

// The trailing space belongs to the tag, so what is left of a header line is the bare number.
constexpr std::string_view kTag = "# bms-options ";

// The version in a header line; 0 when the line is not one.
int headerVersion(std::string_view line) {
    if (!line.starts_with(kTag))
        return 0;
    line.remove_prefix(kTag.size());
    int version = 0;
    // The number must fill the rest of the line: "1" gives 1, while "1x", "1 " and a number too
    // large for int all give 0, which the constructor takes as a file in another form.
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), version);
    if (ec != std::errc() || end != line.data() + line.size() || version < 1)
        return 0;
    return version;
}

// A key with "=" would be split elsewhere on the next read, and an empty one is the mark of a
// verbatim line.
bool validKey(std::string_view key) {
    if (key.empty())
        return false;
    for (const char c : key) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == '=' || c == '#')
            return false;
    }
    return true;
}

} // namespace

OptionsFile::OptionsFile(QString path) : path_(std::move(path)) {
    const FileRead read = readDataFile(path_);
    const QString where = QDir::toNativeSeparators(QFileInfo(path_).absoluteFilePath());
    // Leaves the list empty and writable_ true, so the first setValue() creates the file.
    if (read.state == FileRead::State::Missing)
        return;
    if (read.state == FileRead::State::Refused) {
        writable_ = false;
        english_ =
            QStringLiteral("The options file %1 %2 and was left as it is.").arg(where, read.reasonEnglish);
        chinese_ = QStringLiteral("选项文件 %1 %2，已保持原样。").arg(where, read.reasonChinese);
        return;
    }
    std::string_view rest(read.bytes.constData(), static_cast<std::size_t>(read.bytes.size()));
    bool first = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a line end takes all that is left, which ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (first) {
            first = false;
            const int version = headerVersion(line);
            if (version == 0) {
                writable_ = false;
                english_ =
                    QStringLiteral("The options file %1 is not in the expected form and was left as it is.")
                        .arg(where);
                chinese_ = QStringLiteral("选项文件 %1 格式不符，已保持原样。").arg(where);
                return;
            }
            // No return here: the lines of a newer file are still read, only saving is off.
            if (version > kVersion) {
                writable_ = false;
                english_ = QStringLiteral("The options file %1 was written by a newer version and is not "
                                          "changed by this one.")
                               .arg(where);
                chinese_ = QStringLiteral("选项文件 %1 由较新的版本写入，本版本不会修改它。").arg(where);
            }
            continue;
        }
        // Split at the first "=", so "a=b=c" is key "a" with text "b=c". A line such as "# note=1"
        // has no valid key and is kept whole.
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && validKey(line.substr(0, eq)))
            lines_.push_back({std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))});
        else
            lines_.push_back({std::string(), std::string(line)});
    }
}

QString OptionsFile::value(std::string_view key, QString fallback) const {
    // The last line of a key wins, as a hand edit appended at the end would expect.
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
        if (it->key != key)
            continue;
        // A last line that does not unescape gives the fallback; an earlier line of the same key
        // is not tried.
        const auto bytes = core::unescapeCaptureBytes(it->text);
        if (!bytes)
            return fallback;
        return QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size()));
    }
    return fallback;
}

bool OptionsFile::setValue(std::string_view key, const QString &value) {
    if (!validKey(key)) {
        qFatal("OptionsFile: invalid key \"%.*s\"", static_cast<int>(key.size()), key.data());
        std::abort();
    }
    const QByteArray utf8 = value.toUtf8();
    std::string text =
        core::escapeCaptureBytes(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    Line *found = nullptr;
    // Searched from the end as in value(), so the line changed is the one value() reads. Earlier
    // duplicates stay as they are.
    for (auto it = lines_.rbegin(); it != lines_.rend() && !found; ++it)
        if (it->key == key)
            found = &*it;
    if (found)
        found->text = std::move(text);
    else
        lines_.push_back({std::string(key), std::move(text)});
    // Checked only after the list has changed, which is what keeps the value for this run.
    if (!writable_)
        return false;

    QByteArray content(kTag.data(), static_cast<qsizetype>(kTag.size()));
    content += QByteArray::number(kVersion);
    content += '\n';
    for (const Line &l : lines_) {
        if (!l.key.empty()) {
            content.append(l.key.data(), static_cast<qsizetype>(l.key.size()));
            content += '=';
        }
        content.append(l.text.data(), static_cast<qsizetype>(l.text.size()));
        content += '\n';
    }
    // Past the size limit the save is refused and the file stays as it was, readable next time.
    const FileWrite written = writeDataFile(path_, content);
    // Clears the message of an earlier failed save, so error() tells of the latest one.
    if (written.ok) {
        english_.clear();
        chinese_.clear();
        return true;
    }
    const QString where = QDir::toNativeSeparators(QFileInfo(path_).absoluteFilePath());
    english_ = QStringLiteral("The options could not be saved to %1 (%2).").arg(where, written.reasonEnglish);
    chinese_ = QStringLiteral("选项无法保存到 %1（%2）。").arg(where, written.reasonChinese);
    return false;
}

QString optionsPath(const QString &dataDir) {
    return QDir(dataDir).filePath(QStringLiteral("bms_options.txt"));
}

} // namespace app
