// What `cmake --install` puts under a prefix: programs, menu entry, icons,
// AppStream data and man pages that match the programs' own --help.
#include "support/harness.h"

#include "app/app_icon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// check on its content in the calling test.
QString readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Unpacks through the system's gzip, so that program has to be on the path. A timeout after ten
// seconds or a non-zero exit gives a null string, which then fails the caller's check on how the
// page starts.
QString gunzipped(const QString &path) {
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    return gzip.waitForFinished(10000) && gzip.exitCode() == 0
               ? QString::fromUtf8(gzip.readAllStandardOutput())
               : QString();
}

// The [Desktop Entry] group's keys, localised ones as written ("Name[zh_CN]").
QHash<QString, QString> desktopEntry(const QString &text) {
    // A key given twice in the group keeps its last value, since insert() replaces.
    QHash<QString, QString> keys;
    bool inGroup = false;
    // Each line that opens with a bracket switches the group on or off, so keys of a later group,
    // such as an action with its own Name and Exec, cannot replace the main ones. The split is at
    // the first equals sign: "Exec=a b=c" gives the key "Exec" and the value "a b=c".
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(u'['))
            inGroup = line == u"[Desktop Entry]";
        else if (inGroup && line.contains(u'=') && !line.startsWith(u'#'))
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return keys;
}

} // namespace

// One real install, made by initTestCase(), serves the whole class. The tests read the tree and
// leave it unchanged, so they can run singly or in another order, and the temporary folder takes
// the tree away with it at the end.
class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir dest_;
    // The installed /usr below the temporary folder. It is empty until initTestCase() has seen the
    // install succeed, so installed() gives useful paths from then on.
    QString usr_;

    // Takes a path relative to the prefix, without a leading slash: "bin/bms-cli" becomes
    // <temporary folder>/usr/bin/bms-cli.
    QString installed(const QString &relative) const { return usr_ + u'/' + relative; }

private slots:
    // Qt Test calls this before the other slots and skips them when it fails, so a broken install
    // is reported once, with its output, and not as a failure in each test.
    void initTestCase() {
        QVERIFY(dest_.isValid());
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // DESTDIR goes in front of every path installed while the prefix stays /usr. Files
        // therefore land in <temporary folder>/usr and need no rights on the real system, yet
        // paths written inside them still read /usr/..., which bridgeService() relies on. Absolute
        // destinations such as /lib are caught as well.
        env.insert(QStringLiteral("DESTDIR"), dest_.path());
        install.setProcessEnvironment(env);
        // Error output joins the normal output, so the readAll() in the check below shows why an
        // install failed.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(BMS_CMAKE), {QStringLiteral("--install"), QStringLiteral(BMS_BUILD_DIR),
                                                  QStringLiteral("--prefix"), QStringLiteral("/usr")});
        QVERIFY(install.waitForFinished(60000));
        // The exit status comes first because an exit code means nothing after a crash.
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAll().constData());
        usr_ = dest_.path() + QStringLiteral("/usr");
    }

    void programs_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("tool") << QStringLiteral("bms-tool");
        QTest::newRow("cli") << QStringLiteral("bms-cli");
        QTest::newRow("sim") << QStringLiteral("bms-sim");
        QTest::newRow("bridge") << QStringLiteral("bms-bridge");
    }
    void programs() {
        QFETCH(QString, name);
        // QFileInfo looks through a symbolic link at its target, so a link passes if it leads to
        // an executable file.
        const QFileInfo program(installed(QStringLiteral("bin/") + name));
        QVERIFY2(program.isFile() && program.isExecutable(), qPrintable(program.filePath()));
    }

    // Each size in the folder of that size, so the theme picks the sharp one.
    void icons_data() {
        QTest::addColumn<int>("size");
        for (const int size : {16, 24, 32, 48, 64, 128, 256})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }
    void icons() {
        QFETCH(int, size);
        // One arg() fills both places of %1: size 24 reads from the folder 24x24.
        const QImage image(
            installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/bms-tool.png").arg(size)));
        // An image that is missing or cannot be decoded is null and has the size 0x0, so this
        // comparison covers that too.
        QCOMPARE(image.size(), QSize(size, size));
    }
    void scalableIcon() {
        // A missing file gives the reader an empty text, and the search for a first element then
        // fails.
        QXmlStreamReader svg(
            readAll(installed(QStringLiteral("share/icons/hicolor/scalable/apps/bms-tool.svg"))));
        QVERIFY(svg.readNextStartElement());
        QCOMPARE(svg.name(), u"svg");
        // The reader reports bad XML where it meets it, so the whole document has to be read
        // before hasError() says anything about it. An error also makes atEnd() true, which ends
        // the loop.
        while (!svg.atEnd())
            svg.readNext();
        QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
    }

    void desktopFile() {
        // A missing file gives an empty table, and the check on Type fails first.
        const QHash<QString, QString> keys =
            desktopEntry(readAll(installed(QStringLiteral("share/applications/bms-tool.desktop"))));
        QCOMPARE(keys.value(QStringLiteral("Type")), u"Application");
        // What the entry starts and shows must be what was installed.
        QVERIFY(
            QFileInfo(installed(QStringLiteral("bin/") + keys.value(QStringLiteral("Exec")))).isExecutable());
        QVERIFY(QFileInfo::exists(
            installed(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(keys.value("Icon")))));
        // Such a list ends in a semicolon: "Development;Electronics;" has to give two entries, not
        // a third empty one.
        const QStringList categories =
            keys.value(QStringLiteral("Categories")).split(u';', Qt::SkipEmptyParts);
        QVERIFY(categories.contains(u"Development"));
        QVERIFY(categories.contains(u"Electronics"));
        // Both texts need a Chinese form that differs from the English one, so an English text
        // copied into the [zh_CN] key is caught.
        for (const QString &key : {QStringLiteral("Name"), QStringLiteral("Comment")}) {
            const QString english = keys.value(key), chinese = keys.value(key + QStringLiteral("[zh_CN]"));
            QVERIFY2(!english.isEmpty() && !chinese.isEmpty(), qPrintable(key));
            QVERIFY2(chinese != english, qPrintable(key));
        }
    }

    void metainfo() {
        // The wildcard finds the file whatever its id is; the id inside is held against the file
        // name further down.
        const QStringList files =
            QDir(installed(QStringLiteral("share/metainfo"))).entryList({QStringLiteral("*.metainfo.xml")});
        QCOMPARE(files.size(), 1);
        QXmlStreamReader xml(readAll(installed(QStringLiteral("share/metainfo/") + files.first())));
        QHash<QString, QString> texts;
        QString releaseVersion, launchable;
        // One pass collects the elements of interest wherever they are nested. readElementText()
        // moves the reader to the element's end and raises an error if it meets a child element,
        // so the hasError() check after the loop covers that case too. Elements with an xml:lang
        // attribute are passed over, or a translated name or summary would replace the
        // untranslated one.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name().toString();
            if (name == u"release")
                releaseVersion = xml.attributes().value(QLatin1String("version")).toString();
            else if (name == u"launchable")
                launchable = xml.readElementText();
            else if (xml.attributes().value(QLatin1String("xml:lang")).isEmpty() &&
                     (name == u"id" || name == u"name" || name == u"summary" || name == u"project_license" ||
                      name == u"metadata_license" || name == u"url"))
                texts.insert(name, xml.readElementText());
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(files.first(), texts.value(QStringLiteral("id")) + QStringLiteral(".metainfo.xml"));
        QCOMPARE(texts.value(QStringLiteral("project_license")), u"GPL-3.0-or-later");
        QVERIFY(!texts.value(QStringLiteral("metadata_license")).isEmpty());
        QVERIFY(!texts.value(QStringLiteral("name")).isEmpty());
        QVERIFY(!texts.value(QStringLiteral("summary")).isEmpty());
        QVERIFY(texts.value(QStringLiteral("url")).startsWith(u"https://"));
        // The release is the project's version; the package adds its git revision after a "+".
        QCOMPARE(releaseVersion, QStringLiteral(BMS_VERSION).section(u'+', 0, 0));
        // The launchable names a desktop file, for example "bms-tool.desktop", which has to be
        // among those installed.
        QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/applications/") + launchable)));
    }

    void packageDocs() {
        const QString copyright = readAll(installed(QStringLiteral("share/doc/bms-tool/copyright")));
        QVERIFY(copyright.startsWith(
            u"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
        QVERIFY(copyright.contains(u"License: GPL-3+"));
        // A missing file has size 0, so this asks for its existence and for some content at once.
        QVERIFY(QFileInfo(installed(QStringLiteral("share/doc/bms-tool/changelog.gz"))).size() > 0);
    }

    // The bridge's unit starts the installed program with the configuration
    // the example is meant to become.
    void bridgeService() {
        // The unit lies in /lib beside the prefix, not below it, so the path starts at the
        // temporary folder instead of going through installed().
        const QString unit = readAll(dest_.path() + QStringLiteral("/lib/systemd/system/bms-bridge.service"));
        // The line breaks at both ends make the pattern cover a full line: a program, --config and
        // one path. A further argument on the ExecStart line would make the match fail.
        static const QRegularExpression exec(QStringLiteral("\\nExecStart=(\\S+) --config (\\S+)\\n"));
        const QRegularExpressionMatch m = exec.match(unit);
        QVERIFY2(m.hasMatch(), qPrintable(unit));
        QCOMPARE(m.captured(1), QStringLiteral("/usr/bin/bms-bridge"));
        // The unit names the path on the final system, so the temporary folder is put in front to
        // find the file in this tree.
        QVERIFY(QFileInfo(dest_.path() + m.captured(1)).isExecutable());
        QCOMPARE(m.captured(2), QStringLiteral("/etc/bms-bridge.json"));
        QVERIFY(unit.contains(QStringLiteral("\nStateDirectory=bms-bridge\n")));
        QFile example(installed(QStringLiteral("share/doc/bms-tool/examples/bms-bridge.json")));
        QVERIFY(example.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(example.readAll(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        // A missing version, or one that is not a number, reads as 0 and fails here.
        QCOMPARE(doc.object().value(QStringLiteral("version")).toInt(), 1);
    }

    // Every option the program's --help lists is in its man page, and the
    // sections a user looks for.
    void manPages_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("sections");
        // The simulator's row leaves out FILES and EXAMPLES, so its page may lack them.
        const QStringList usual{QStringLiteral("SYNOPSIS"), QStringLiteral("OPTIONS"),
                                QStringLiteral("FILES"), QStringLiteral("EXAMPLES")};
        // The help text comes from the built program named by an environment variable, the page
        // from the installed tree.
        QTest::newRow("tool") << QStringLiteral("bms-tool") << qEnvironmentVariable("BMS_TOOL") << usual;
        QTest::newRow("cli") << QStringLiteral("bms-cli") << qEnvironmentVariable("BMS_CLI") << usual;
        QTest::newRow("sim") << QStringLiteral("bms-sim") << qEnvironmentVariable("BMS_SIM")
                             << QStringList{QStringLiteral("SYNOPSIS"), QStringLiteral("OPTIONS")};
        QTest::newRow("bridge") << QStringLiteral("bms-bridge") << qEnvironmentVariable("BMS_BRIDGE")
                                << usual;
    }
    void manPages() {
        QFETCH(QString, name);
        QFETCH(QString, program);
        QFETCH(QStringList, sections);
        const QString page = gunzipped(installed(QStringLiteral("share/man/man1/%1.1.gz").arg(name)));
        QVERIFY(page.startsWith(QStringLiteral(".TH ") + name.toUpper() + u' '));
        // Manual pages write a literal hyphen as "\-", so the line for bms-tool has to begin
        // "bms\-tool \- ".
        QVERIFY(page.contains(QStringLiteral(".SH NAME\n") +
                              QString(name).replace(u'-', QStringLiteral("\\-")) + QStringLiteral(" \\- ")));
        QProcess help;
        help.start(program, {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(30000));
        const QString helpText = QString::fromUtf8(help.readAllStandardOutput());
        // The pattern takes the whole of "--data-dir" but stops before an equals sign or a space,
        // so "--port=N" would give "--port". The look-behind keeps it from starting inside a
        // longer run of hyphens or in the middle of a word.
        static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
        QSet<QString> options;
        for (const QRegularExpressionMatch &m : option.globalMatch(helpText))
            options.insert(m.captured());
        // Without this lower bound a program that printed nothing would give an empty set, and the
        // loop below would pass without checking an option.
        QVERIFY2(options.size() >= 3, qPrintable(helpText));
        for (const QString &o : std::as_const(options))
            QVERIFY2(page.contains(QString(o).replace(u'-', QStringLiteral("\\-"))), qPrintable(o));
        for (const QString &section : sections)
            QVERIFY2(page.contains(QStringLiteral("\n.SH ") + section + u'\n'), qPrintable(section));
        // Each file and example is an entry of its own, its text below it.
        for (const QString &section : {QStringLiteral("FILES"), QStringLiteral("EXAMPLES")}) {
            const qsizetype from = page.indexOf(QStringLiteral("\n.SH ") + section + u'\n');
            // A page that was required to have the section has already failed above, so this skips
            // pages for which it is optional.
            if (from < 0)
                continue;
            // The 5 is the length of the line break plus ".SH ". With FILES found at 100, the body
            // starts at 110, on the line break after the heading, and runs up to the next heading.
            const QString body =
                page.mid(from + 5 + section.size(),
                         page.indexOf(QStringLiteral("\n.SH "), from + 1) - from - 5 - section.size());
            QVERIFY2(body.count(QStringLiteral(".TP\n")) >= 3, qPrintable(body));
            QVERIFY2(!body.contains(QStringLiteral(".br")), qPrintable(body));
        }
    }

    // Without an icon theme the window still has the icon built into the program.
    void windowIcon() {
        const QIcon icon = app::applicationIcon();
        QVERIFY(!icon.isNull());
        // An icon may give a smaller pixmap than asked for, so the exact size shows that it really
        // has a picture of 64 pixels or more.
        QCOMPARE(icon.pixmap(QSize(64, 64)).size(), QSize(64, 64));
        const test::Harness h;
        QVERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(!h.window->windowIcon().isNull());
    }
};

// The macro sets up a full application because windowIcon() makes pixmaps and a window.
QTEST_MAIN(TestInstall)
#include "test_install.moc"
