#include "app/settings_file.h"

#include "app/password_vault.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <limits>

namespace app {

namespace {

// Leading blanks, an optional sign, then digits up to the first non-digit; no digits reads 0.
// Saturates instead of wrapping, so a huge number can never land on a valid item.
int readNumber(QStringView text) {
    qsizetype i = 0;
    const auto isBlank = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value < limit)
            value = value * 10 + (text[i].unicode() - u'0');
    }
    if (value > limit)
        value = limit;
    if (negative)
        return static_cast<int>(-value);
    return value == limit ? std::numeric_limits<int>::max() : static_cast<int>(value);
}

// A field may hold neither a line end nor the "," that ends it: either would
// shift every later field on the next start (a host name has no comma).
QString oneLine(QString text) {
    text.remove(u'\r');
    text.remove(u'\n');
    text.remove(u',');
    return text;
}

} // namespace

UserSettings parseUserSettings(const QByteArray &fileBytes, const PasswordVault &vault) {
    // The padding makes fields 1 to 8 always exist, so a short file reads as if cut off.
    QStringList fields =
        (QString::fromUtf8(fileBytes) + QStringLiteral(",0,0,0,0,0,0,0,0,0,0,0,0,0,")).split(u',');
    if (fields.last().isEmpty())
        fields.removeLast();

    UserSettings s;
    s.serverAddress = fields[0];
    s.serverPort = fields[1];
    s.password = vault.unprotect(fields[2]);
    s.bmcNumber = fields[3];
    s.chinese = fields[4] != QLatin1String("0");
    s.serialItem = readNumber(fields[5]);
    s.networkModeItem = readNumber(fields[6]);
    s.serialTransport = fields[7] == QLatin1String("0");
    return s;
}

QByteArray formatUserSettings(const UserSettings &s, const PasswordVault &vault) {
    QString line;
    for (const QString &field :
         {oneLine(s.serverAddress), oneLine(s.serverPort), vault.protect(s.password), oneLine(s.bmcNumber),
          QString(QChar(s.chinese ? u'1' : u'0')), QString::number(s.serialItem),
          QString::number(s.networkModeItem), QString(QChar(s.serialTransport ? u'0' : u'1'))}) {
        line += field;
        line += u',';
    }
    return line.toUtf8();
}

int clampItem(int idx, int count) {
    return idx >= 0 && idx < count ? idx : -1;
}

bool writeFileAtomically(const QString &path, const QByteArray &content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QByteArray readWholeFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString settingsPath(const QString &dataDir) {
    return dataDir + QStringLiteral("/bms_user.txt");
}

QString factoryPath(const QString &dataDir) {
    return dataDir + QStringLiteral("/BMS_Factory.txt");
}

} // namespace app
