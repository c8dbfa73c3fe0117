// The options the tool remembers beyond the fixed settings line, in
// "bms_options.txt" beside it:
//
//   # bms-options 1
//   monitor.timestamps=1
//   monitor.filter=0x1A\x20
//
// Values are escaped as capture bytes (UTF-8), so any text survives. Lines
// this build does not know are kept as they are when the file is rewritten.
// A file of a newer version is read for its key=value lines but never
// replaced; a refused file (not a regular file, too long, not in this form)
// reads as defaults and is never replaced either.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace app {

class OptionsFile {
public:
    static constexpr int kVersion = 1;

    explicit OptionsFile(QString path);

    QString value(std::string_view key, QString fallback = {}) const;
    // Saves at once; false when the file cannot (or may not) be replaced,
    // with the reason in error(). The value is kept for this run either way.
    bool setValue(std::string_view key, const QString &value);

    QString error() const { return english_; }
    QString errorChinese() const { return chinese_; }
    // False for a newer or refused file: it is left as it is.
    bool writable() const { return writable_; }

private:
    struct Line {
        std::string key;  // empty: kept verbatim (not a key=value line)
        std::string text; // the escaped value, or the whole line when key is empty
    };

    QString path_;
    std::vector<Line> lines_;
    bool writable_ = true;
    QString english_;
    QString chinese_;
};

// bms_options.txt in the data folder.
QString optionsPath(const QString &dataDir);

} // namespace app
