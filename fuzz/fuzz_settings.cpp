// The settings line: any file parses, and what the tool writes back reads as
// what it had read, apart from the line ends the writer drops.
#include "fuzz_check.h"

#include "app/password_vault.h"
#include "app/settings_file.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>

namespace {

QTemporaryDir *keyHome = nullptr;
const app::PasswordVault *vault = nullptr;
const app::PasswordVault *noKey = nullptr;

QString oneLine(QString s) {
    s.remove(u'\r');
    s.remove(u'\n');
    return s;
}

std::string describe(const app::UserSettings &s) {
    return QStringLiteral("[%1|%2|%3|%4|%5|%6|%7|%8]")
        .arg(s.serverAddress, s.serverPort, s.password, s.bmcNumber)
        .arg(s.chinese)
        .arg(s.serialItem)
        .arg(s.networkModeItem)
        .arg(s.serialTransport)
        .toStdString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    keyHome = new QTemporaryDir;
    vault = new app::PasswordVault(keyHome->filePath(QStringLiteral("key")));
    noKey = new app::PasswordVault(QString());
    // The key exists from the first input on, as it does after the first save.
    FUZZ_CHECK(app::PasswordVault::isProtected(vault->protect(QString())));
    std::atexit([] { delete keyHome; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray file(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const app::UserSettings read = app::parseUserSettings(file, *vault);
    FUZZ_CHECK(app::clampItem(read.serialItem, app::kSerialItemCount) < app::kSerialItemCount);

    const QByteArray line = app::formatUserSettings(read, *vault);
    FUZZ_CHECK(!line.contains('\r') && !line.contains('\n'));
    // Eight fields, each with its comma: none of them may carry one of its own.
    FUZZ_CHECK_MSG(line.count(',') == 8 && line.endsWith(','), line.toStdString());

    app::UserSettings expected = read;
    expected.serverAddress = oneLine(read.serverAddress);
    // The address opens the file, and a reader takes a leading U+FEFF for a byte order mark.
    if (expected.serverAddress.startsWith(QChar(0xFEFF)))
        expected.serverAddress.remove(0, 1);
    expected.serverPort = oneLine(read.serverPort);
    expected.bmcNumber = oneLine(read.bmcNumber);
    const app::UserSettings again = app::parseUserSettings(line, *vault);
    FUZZ_CHECK_MSG(again == expected, describe(expected) + " -> " + describe(again));

    // Without a key the password is forgotten, nothing else.
    expected.password.clear();
    const app::UserSettings keyless = app::parseUserSettings(app::formatUserSettings(read, *noKey), *noKey);
    FUZZ_CHECK_MSG(keyless == expected, describe(expected) + " -> " + describe(keyless));
    return 0;
}
