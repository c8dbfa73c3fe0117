// The capture's text form: any bytes survive, damaged records are told apart.
#include "core/capture_codec.h"

#include <QTest>
#include <random>
#include <string>

// Checks the text form of a capture: escaping of raw bytes, the record line with time, direction
// and bytes, and the header line with its version and named values. Most tests go out and back,
// formatting a value, parsing the line and comparing the fields, while others feed in damaged
// lines that the parser must refuse as a whole. Parsers return an optional, so a result is tested
// before its fields are used in most places. No state is shared between the slots.
class TestCaptureCodec : public QObject {
    Q_OBJECT
private slots:
    // Every byte value, alone and among others, comes back exactly, and the
    // escaped form is one printable line.
    void anyBytesRoundTrip() {
        std::string all;
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>(b);
        // A fixed seed makes the random strings the same on every run, so a failure can be
        // repeated.
        std::mt19937 gen(7);
        // The text \x41 is four plain characters that look like an escape; they must come back as
        // they were and not as "A". The leading blank of " lead" must not be lost to the blank
        // that separates the direction from the bytes.
        std::vector<std::string> cases{all, "", "\\", "\\x41", "T,00000001,7,09A10001,1,2,\r\n", " lead"};
        for (int n = 0; n < 200; ++n) {
            std::string s(gen() % 40, '\0');
            for (char &c : s)
                c = static_cast<char>(gen() % 256);
            cases.push_back(s);
        }
        for (const std::string &bytes : cases) {
            const std::string text = core::escapeCaptureBytes(bytes);
            // Where char is signed, bytes from 0x80 up are negative and fail the first test; where
            // it is unsigned they fail the second.
            for (const char c : text)
                QVERIFY(c >= 0x20 && c < 0x7F);
            QCOMPARE(core::unescapeCaptureBytes(text), std::optional<std::string>(bytes));
            const core::CaptureRecord r{"2026-12-22T14:30:05.123+01:00", core::CaptureDirection::Sent, bytes};
            const auto back = core::parseCaptureRecord(core::formatCaptureRecord(r));
            QVERIFY(back);
            QCOMPARE(back->bytes, bytes);
            QCOMPARE(back->time, r.time);
            QVERIFY(back->direction == core::CaptureDirection::Sent);
        }
    }

    void damagedTextIsRefused_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("no direction") << "2026-12-22T14:30:05.123 T,1";
        QTest::newRow("unknown direction") << "2026-12-22T14:30:05.123 = T,1";
        QTest::newRow("no time") << " > T,1";
        QTest::newRow("lone backslash") << "2026-12-22T14:30:05.123 < T,1\\";
        QTest::newRow("short hex") << "2026-12-22T14:30:05.123 < T\\x4";
        QTest::newRow("bad hex") << "2026-12-22T14:30:05.123 < T\\xG1";
        QTest::newRow("unknown escape") << "2026-12-22T14:30:05.123 < T\\q";
    }
    void damagedTextIsRefused() {
        QFETCH(QString, line);
        QVERIFY(!core::parseCaptureRecord(line.toStdString()));
    }

    void headerRoundTrips() {
        // The blank and the backslash in the last value would break the line into wrong fields if
        // they were not escaped.
        const core::CaptureHeader h{1, "1.0.0", "tcp", "100 000\\1"};
        const std::string line = core::formatCaptureHeader(h);
        QVERIFY(line.starts_with("# bms-capture 1 "));
        const auto back = core::parseCaptureHeader(line);
        QVERIFY(back);
        QCOMPARE(back->tool, h.tool);
        QCOMPARE(back->transport, h.transport);
        QCOMPARE(back->bmc, h.bmc);
        // A newer version with fields left out still parses, so the caller can see the number and
        // decide.
        QCOMPARE(core::parseCaptureHeader("# bms-capture 2 tool=9").value().version, 2);
        QVERIFY(!core::parseCaptureHeader("# bms-profile 1"));
        QVERIFY(!core::parseCaptureHeader("# bms-capture x tool=1"));
        QVERIFY(!core::parseCaptureHeader("# bms-capture 1 tool=\\q"));
        QVERIFY(!core::parseCaptureHeader("# bms-capture - tool=1"));
    }

    // Any number is a version, to be refused by its number; one past an int too.
    void headerVersions_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("version");
        QTest::newRow("current") << "1" << 1;
        QTest::newRow("newer") << "2" << 2;
        // A number too large for an int gives version 0, as "-1" does, and the text is kept beside
        // it so that the original number can still be shown.
        QTest::newRow("past an int") << "99999999999999999999999" << 0;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-1" << 0;
    }
    void headerVersions() {
        QFETCH(QString, number);
        QFETCH(int, version);
        const auto h = core::parseCaptureHeader("# bms-capture " + number.toStdString() + " tool=x");
        QVERIFY(h);
        QCOMPARE(h->version, version);
        QCOMPARE(h->versionText, number.toStdString());
    }

    // A header value is written to at most its bound, whole characters only,
    // and one past the bound is not read as a header.
    void headerValuesAreBounded() {
        const std::string most(core::kMaxCaptureFieldBytes, '7');
        // This is two bytes over the bound: all but one byte is filled with sevens, then comes a
        // three-byte character. Cutting at the bound would leave its first byte alone, so the
        // whole character goes and one byte less than the bound remains.
        const std::string longer = std::string(core::kMaxCaptureFieldBytes - 1, '7') + "\xE4\xB8\xAD";
        const auto back = core::parseCaptureHeader(core::formatCaptureHeader({1, "t", "tcp", longer}));
        QVERIFY(back);
        QCOMPARE(back->bmc, most.substr(1));
        QCOMPARE(core::parseCaptureHeader(core::formatCaptureHeader({1, "t", "tcp", most}))->bmc, most);
        // The writer shortens a long value, but the parser refuses one: a single byte past the
        // bound rejects the header.
        QVERIFY(!core::parseCaptureHeader("# bms-capture 1 tool=t transport=tcp bmc=" + most + "7"));
    }
};

QTEST_APPLESS_MAIN(TestCaptureCodec)
#include "test_capture_codec.moc"
