// The bridge's configuration: defaults, and each kind of mistake refused by its path.
#include "session/bridge_config.h"
#include "support/child_process.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestBridgeConfig : public QObject {
    Q_OBJECT
private slots:
    // The input gives just a version and two packs, so the other values read back here come from
    // the parser itself. The packs use different links, which lets one input check both the
    // HOST:PORT split and the relay fields.
    void defaults() {
        QStringList errors;
        const auto c = bridge::parseConfig(
            "{\"version\": 1, \"packs\": [{\"name\": \"r1\", \"tcp\": \"10.0.0.5:502\"}, {\"name\": \"r2\", "
            "\"relay\": \"relay.example:6000\", \"bmc\": \"100000007\", \"sweep\": true}]}",
            &errors);
        // QVERIFY2 returns from the slot when it fails, so c is not dereferenced below after a
        // failed parse, and the joined errors become the failure message.
        QVERIFY2(c, qPrintable(errors.join(u'\n')));
        QCOMPARE(c->topicPrefix, QStringLiteral("bms"));
        QCOMPARE(c->broker.port, quint16(1883));
        QCOMPARE(c->queue.maxMessages, qint64(100000));
        // 67108864 is 64 * 1024 * 1024, a default of 64 MiB.
        QCOMPARE(c->queue.maxBytes, qint64(67108864));
        // A file that says nothing of commands must leave them off, with no parameter open to
        // writing.
        QVERIFY(!c->commands.enabled);
        QVERIFY(c->commands.allowWrite.isEmpty());
        QVERIFY(c->homeAssistant.discovery);
        QVERIFY(!c->homeAssistant.cells);
        // Checked before the indexing below, which would run past the end of a shorter list.
        QCOMPARE(c->packs.size(), std::size_t(2));
        QCOMPARE(c->packs[0].host, QStringLiteral("10.0.0.5"));
        QCOMPARE(c->packs[0].port, quint16(502));
        QCOMPARE(c->packs[1].via, bridge::PackConfig::Via::Relay);
        QCOMPARE(c->packs[1].bmc, QStringLiteral("100000007"));
        QVERIFY(c->packs[1].sweep);
    }

    // Each file differs from a good one in one mistake; the error names it by path.
    void mistakes_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        // Completes a second pack after a good first one, so a mistake in extra is reported under
        // packs[1]. With "sweep": true as extra, the second pack becomes {"name": "b", "sweep":
        // true}. An empty extra would leave a trailing comma, which is not JSON.
        const auto pack = [](const char *extra) {
            return QByteArray("{\"version\": 1, \"packs\": [{\"name\": \"a\", \"tcp\": \"127.0.0.1:1\"}, "
                              "{\"name\": \"b\", ") +
                   extra + "}]}";
        };
        // The text ends inside the object, so there is no member to name and (file) takes the
        // place of the path.
        QTest::newRow("not JSON") << QByteArray("{\"version\": 1,") << QStringLiteral("(file): not JSON");
        QTest::newRow("no version") << QByteArray("{\"packs\": [{\"name\": \"a\", \"tcp\": \"h:1\"}]}")
                                    << QStringLiteral("version: missing");
        QTest::newRow("future version")
            << QByteArray("{\"version\": 2, \"packs\": [{\"name\": \"a\", \"tcp\": \"h:1\"}]}")
            << QStringLiteral("version: 2 is not a version");
        QTest::newRow("no packs") << QByteArray("{\"version\": 1}") << QStringLiteral("packs: missing");
        QTest::newRow("empty packs") << QByteArray("{\"version\": 1, \"packs\": []}")
                                     << QStringLiteral("packs: not a list of at least one pack");
        QTest::newRow("not host:port")
            << pack("\"tcp\": \"10.0.0.5\"") << QStringLiteral("packs[1].tcp: not HOST:PORT");
        // 70000 is above 65535, the highest port, and gets the same message as a link with no port
        // at all.
        QTest::newRow("port out of range")
            << pack("\"relay\": \"h:70000\"") << QStringLiteral("packs[1].relay: not HOST:PORT");
        // Each link is good by itself and just their number is wrong, so the error names the pack
        // and not one of its keys.
        QTest::newRow("two links") << pack("\"tcp\": \"h:1\", \"serial\": \"/dev/ttyUSB0\"")
                                   << QStringLiteral("packs[1]: give exactly one of tcp, relay or serial");
        QTest::newRow("no link") << pack("\"sweep\": true")
                                 << QStringLiteral("packs[1]: give exactly one of tcp, relay or serial");
        // The later pack carries the error path, and the message points back to the earlier one.
        QTest::newRow("same name") << QByteArray("{\"version\": 1, \"packs\": [{\"name\": \"a\", \"tcp\": "
                                                 "\"h:1\"}, {\"name\": \"a\", \"tcp\": \"h:2\"}]}")
                                   << QStringLiteral("packs[1].name: also the name of packs[0]");
        QTest::newRow("name with a slash")
            << QByteArray("{\"version\": 1, \"packs\": [{\"name\": \"x/y\", \"tcp\": \"h:1\"}]}")
            << QStringLiteral("packs[0].name: only letters");
        QTest::newRow("bad bmc") << pack("\"tcp\": \"h:1\", \"bmc\": \"12\"")
                                 << QStringLiteral("packs[1].bmc: not nine digits");
        QTest::newRow("sweep not bool") << pack("\"tcp\": \"h:1\", \"sweep\": \"yes\"")
                                        << QStringLiteral("packs[1].sweep: not true or false");
        // 2.5 is a valid JSON number, so this row shows that a fraction is refused rather than
        // rounded.
        QTest::newRow("fractional period") << pack("\"tcp\": \"h:1\", \"sweep_period_ms\": 2.5")
                                           << QStringLiteral("packs[1].sweep_period_ms: not a whole number");
        QTest::newRow("password without relay")
            << pack("\"tcp\": \"h:1\", \"password_file\": \"/etc/p\"")
            << QStringLiteral("packs[1].password_file: only a relay link logs in");
        // A misspelt key has to be an error: if it were skipped, the pack would load with sweep
        // left at its default and nobody would be told.
        QTest::newRow("unknown pack key")
            << pack("\"tcp\": \"h:1\", \"swep\": true") << QStringLiteral("packs[1].swep: unknown key");
        // QJsonObject holds one value for a key, so h:1 would vanish without a word if repeats
        // were not looked for in the text itself.
        QTest::newRow("duplicate key")
            << pack("\"tcp\": \"h:1\", \"tcp\": \"h:2\"") << QStringLiteral("packs[1].tcp: given twice");
        // Both values are the same here, yet the repeat alone is enough to refuse the file.
        QTest::newRow("duplicate top key")
            << QByteArray(
                   "{\"version\": 1, \"version\": 1, \"packs\": [{\"name\": \"a\", \"tcp\": \"h:1\"}]}")
            << QStringLiteral("version: given twice");
        // Puts extra beside a valid pack list as a further top-level member, so these paths start
        // at the section's own name, such as broker.port.
        const auto top = [](const char *extra) {
            return QByteArray("{\"version\": 1, \"packs\": [{\"name\": \"a\", \"tcp\": \"h:1\"}], ") + extra +
                   "}";
        };
        QTest::newRow("broker port") << top("\"broker\": {\"port\": 0}")
                                     << QStringLiteral("broker.port: not a whole number from 1 to 65535");
        QTest::newRow("tls without ca")
            << top("\"broker\": {\"tls\": {}}") << QStringLiteral("broker.tls.ca_file: missing");
        // The key takes false or an object; a bare true names no ca_file, which the row before
        // shows to be required.
        QTest::newRow("tls true") << top("\"broker\": {\"tls\": true}")
                                  << QStringLiteral("broker.tls: not false or");
        QTest::newRow("password without user") << top("\"broker\": {\"password_file\": \"/p\"}")
                                               << QStringLiteral("broker.password_file: needs a username");
        QTest::newRow("broker not object")
            << top("\"broker\": \"localhost\"") << QStringLiteral("broker: not an object");
        // In MQTT # is a wildcard for subscriptions and may not stand in a topic that is published
        // to.
        QTest::newRow("wildcard prefix")
            << top("\"topic_prefix\": \"bms/#\"") << QStringLiteral("topic_prefix: not topic levels");
        QTest::newRow("queue too small") << top("\"queue\": {\"max_messages\": 0}")
                                         << QStringLiteral("queue.max_messages: not a whole number");
        // The index in the path counts within the list, so the first entry is allow_write[0].
        QTest::newRow("unknown parameter")
            << top("\"commands\": {\"enabled\": true, \"allow_write\": [\"pack.nope\"]}")
            << QStringLiteral("commands.allow_write[0]: no such parameter");
        QTest::newRow("allow_write not list")
            << top("\"commands\": {\"allow_write\": \"pack.rated_capacity\"}")
            << QStringLiteral("commands.allow_write: not a list");
        QTest::newRow("unknown discovery key") << top("\"home_assistant\": {\"cell\": true}")
                                               << QStringLiteral("home_assistant.cell: unknown key");
        QTest::newRow("unknown top key") << top("\"pack\": []") << QStringLiteral("pack: unknown key");
    }
    void mistakes() {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QStringList errors;
        QVERIFY(!bridge::parseConfig(json, &errors));
        // Exactly one error is allowed, so a single mistake must not set off further complaints.
        // The rows give just the start of a message, enough to fix the path and the kind of
        // mistake.
        QVERIFY2(errors.size() == 1 && errors.first().startsWith(error), qPrintable(errors.join(u'\n')));
    }

    // Every mistake of a file is said, not just the first.
    void allMistakesNamed() {
        QStringList errors;
        QVERIFY(!bridge::parseConfig("{\"version\": 1, \"packs\": [{\"name\": \"a\", \"tcp\": \"x\"}, "
                                     "{\"name\": \"b\", \"tcp\": \"y\"}], \"queue\": {\"max_bytes\": -1}}",
                                     &errors));
        // Two links without a port and one negative size make three errors. The count is checked
        // first because the indexing below relies on it, and the errors must come in the order of
        // the file.
        QCOMPARE(errors.size(), 3);
        QVERIFY(errors[0].startsWith(QStringLiteral("packs[0].tcp")));
        QVERIFY(errors[1].startsWith(QStringLiteral("packs[1].tcp")));
        QVERIFY(errors[2].startsWith(QStringLiteral("queue.max_bytes")));
    }

    // The program reads a password file as bms-cli does: only a regular file
    // that is not a link, and says so when others can read it.
    void passwordFiles_data() {
        QTest::addColumn<QString>("kind");  // regular, shared, link, directory, missing, large
        QTest::addColumn<QString>("owner"); // broker or a relay pack
        // Exit status of the program: 0 when the configuration is accepted, with or without a
        // warning, and 2 when it is refused.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says"); // on stderr; empty: nothing
        QTest::newRow("regular") << "regular"
                                 << "broker" << 0 << QString();
        QTest::newRow("others can read")
            << "shared"
            << "broker" << 0 << "bms-bridge: warning: other users can read the password file";
        // passwordFiles() puts the file's path in place of %1, since the temporary directory is
        // not known until the test runs.
        QTest::newRow("link") << "link"
                              << "broker" << 2
                              << "broker.password_file: the password file %1 is a symbolic link, and links "
                                 "are not followed";
        QTest::newRow("link of a pack")
            << "link"
            << "pack" << 2 << "packs[0].password_file: the password file %1 is a symbolic link";
        QTest::newRow("directory") << "directory"
                                   << "broker" << 2
                                   << "broker.password_file: the password file %1 is not a regular file of "
                                      "at most 4096 bytes";
        QTest::newRow("too large") << "large"
                                   << "pack" << 2
                                   << "packs[0].password_file: the password file %1 is not a regular file";
        // No branch of passwordFiles() handles this kind, so nothing is created and the path stays
        // empty.
        QTest::newRow("missing") << "missing"
                                 << "broker" << 2
                                 << "broker.password_file: cannot open the password file %1: No such file";
    }
    void passwordFiles() {
        QFETCH(QString, kind);
        QFETCH(QString, owner);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString secret = dir.filePath(QStringLiteral("secret"));
        // The mode is set explicitly after writing, so the umask of whoever runs the tests does
        // not decide whether others can read the file. A failed QVERIFY in here returns from the
        // lambda alone.
        const auto write = [](const QString &path, const QByteArray &text, QFile::Permissions mode) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
            f.close();
            QVERIFY(f.setPermissions(mode));
        };
        const QFile::Permissions owned = QFile::ReadOwner | QFile::WriteOwner;
        // The large file has 5000 bytes, over the 4096 the program accepts, and otherwise the same
        // owner-only mode as the regular one.
        if (kind == u"regular" || kind == u"large")
            write(secret, kind == u"large" ? QByteArray(5000, 'x') : QByteArray("secret\n"), owned);
        else if (kind == u"shared")
            write(secret, "secret\n", owned | QFile::ReadGroup | QFile::ReadOther);
        else if (kind == u"link") {
            // The target is a good password file with owner-only access, so the link itself is the
            // one thing left to refuse.
            write(dir.filePath(QStringLiteral("target")), "secret\n", owned);
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("target")), secret));
        } else if (kind == u"directory")
            QVERIFY(QDir().mkpath(secret));
        // The pack uses a relay and the broker has a username because mistakes() shows
        // password_file refused without them. Either owner can then take the key without adding a
        // second error.
        QJsonObject pack{{QStringLiteral("name"), QStringLiteral("a")},
                         {QStringLiteral("relay"), QStringLiteral("127.0.0.1:1")}};
        QJsonObject broker{{QStringLiteral("username"), QStringLiteral("site")}};
        (owner == u"broker" ? broker : pack).insert(QStringLiteral("password_file"), secret);
        // Built after the insert above, because a QJsonObject copies the objects put into it and
        // would miss a later change.
        const QJsonObject config{{QStringLiteral("version"), 1},
                                 {QStringLiteral("broker"), broker},
                                 {QStringLiteral("packs"), QJsonArray{pack}}};
        write(dir.filePath(QStringLiteral("bridge.json")), QJsonDocument(config).toJson(), owned);
        test::ChildProcess p;
        p.start(qEnvironmentVariable("BMS_BRIDGE"),
                {QStringLiteral("--config"), dir.filePath(QStringLiteral("bridge.json")),
                 QStringLiteral("--check")});
        QVERIFY(p.waitForFinished(10000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitCode() == status, qPrintable(err));
        // An empty text demands a silent stderr, so an unexpected warning fails the row. The path
        // is filled in just where a text has %1, since QString::arg() warns when there is no
        // marker to replace.
        if (says.isEmpty())
            QVERIFY2(err.isEmpty(), qPrintable(err));
        else
            QVERIFY2(err.contains(says.contains(u"%1") ? says.arg(secret) : says), qPrintable(err));
    }

    void duplicateKeysByPath() {
        // Repeats are listed in the order they appear in the text: d inside the array comes first,
        // then the second b, then the second a. The key d followed by an escaped NUL is a
        // different key from d, and the brace inside the string "}" must not close the object.
        QCOMPARE(bridge::duplicateKeys("{\"a\": {\"b\": 1, \"c\": [{\"d\": 1, \"d\\u0000\": 2, \"d\": 3}], "
                                       "\"b\": \"}\"}, \"a\": 0}"),
                 (QStringList{QStringLiteral("a.c[0].d"), QStringLiteral("a.b"), QStringLiteral("a")}));
        // Escaped quotes inside a value and equal elements of an array look like repeated keys to
        // a careless scan, but are none.
        QVERIFY(bridge::duplicateKeys("{\"a\": \"\\\"a\\\"\", \"b\": [\"a\", \"a\"]}").isEmpty());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBridgeConfig)
#include "test_bridge_config.moc"
