// Received bytes through both framers into the link with every decoder of the
// real main window attached. One window lives for the whole run (building it
// costs far more than an input); the link runs over the serial test double.
//
// Input: a control byte, then the bytes received.
//   bits 0-2  chunk size the bytes arrive in (whole, 1, 2, 3, 7, 16, 61, 256)
//   bit  3    "read cell information" checked
//   bits 4-5  then: nothing, next BIC, previous BIC, or a poll tick
//   bit  6    English instead of Chinese
//   bit  7    serial only (else serial, then TCP)
#include "fuzz_check.h"

#include "live/status_refresh.h"
#include "monitor/monitor.h"
#include "support/harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QRadioButton>
#include <QSet>
#include <QTimer>
#include <cstdint>
#include <cstdio>

namespace {

test::Harness *h = nullptr;
std::uint64_t inputs = 0;

constexpr qsizetype kChunks[8] = {0, 1, 2, 3, 7, 16, 61, 256};

// Windows a decoder needs open before its replies are routed to it; absent
// ones (not built yet) are skipped.
const char16_t *const kWindowButtons[] = {
    u"Debug按钮",   u"打开环境温湿度窗口按钮", u"打开开关量控制窗口按钮", u"打开定位信息窗口按钮",
    u"BIC校准按钮", u"打开出厂标定功能按钮",
};

// Each distinct warning once: they point at faults too, but a flood hides the crash.
void onMessage(QtMsgType type, const QMessageLogContext &, const QString &text) {
    static QSet<QString> seen;
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(text));
        std::abort();
    }
    if (type == QtDebugMsg || type == QtInfoMsg || seen.contains(text) || seen.size() > 200)
        return;
    seen.insert(text);
    std::fprintf(stderr, "Qt: %s\n", qPrintable(text));
}

void feed(bool serial, QByteArrayView bytes, qsizetype chunk) {
    const qsizetype step = chunk == 0 ? bytes.size() : chunk;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        const QByteArray piece = bytes.sliced(at, std::min(step, bytes.size() - at)).toByteArray();
        if (serial)
            h->serial->inject(piece);
        else
            h->tcp->inject(piece);
    }
    // End a partial line so that the next input starts with an empty framer.
    if (serial && !bytes.isEmpty() && !bytes.endsWith('\n'))
        h->serial->inject(QByteArrayLiteral("\n"));
    if (!serial && !bytes.isEmpty() && !bytes.endsWith("\r\n"))
        h->tcp->inject(QByteArrayLiteral("\r\n"));
}

void setChecked(QAbstractButton *b, bool on) {
    if (b->isChecked() != on)
        b->click();
}

} // namespace

// Font lookup keeps caches the leak checker cannot see the owner of.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" const char *__lsan_default_options() {
    return "print_suppressions=0";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(onMessage);
    static int argc = 1;
    static char name[] = "fuzz_receive";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);

    // A factory file makes the factory controls visible as on a service PC.
    h = new test::Harness({}, QByteArrayLiteral("09A0"));
    h->window->statusRefresh().setBeep({});
    // A modal box would wait for a click forever: answer it.
    auto *closer = new QTimer(h->window.get());
    QObject::connect(closer, &QTimer::timeout, [] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            d->reject();
    });
    closer->start(10);

    h->startSerial();
    FUZZ_CHECK(h->link().isLinkRunning());
    for (const char16_t *button : kWindowButtons) {
        if (auto *b = ui::maybeChild<QAbstractButton>(h->window.get(), QString::fromUtf16(button)))
            b->click();
    }
    h->serial->take();
    std::atexit([] { QDir(h->dir.path()).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    ++inputs;
    const std::uint8_t control = data[0];
    const QByteArrayView bytes(data + 1, static_cast<qsizetype>(size - 1));
    QWidget *main = h->window.get();

    setChecked(ui::child<QCheckBox>(main, QStringLiteral("读取单体信息选择框")), control & 0x08);
    switch ((control >> 4) & 3) {
    case 1:
        h->click(QStringLiteral("下一个BIC按钮"));
        break;
    case 2:
        h->click(QStringLiteral("上一个BIC按钮"));
        break;
    case 3:
        h->link().pollTick();
        break;
    default:
        break;
    }
    const bool english = control & 0x40;
    setChecked(ui::child<QRadioButton>(main, english ? QStringLiteral("英文单选框")
                                                     : QStringLiteral("简体中文单选框")),
               true);

    const qsizetype chunk = kChunks[control & 7];
    feed(true, bytes, chunk);
    if (!(control & 0x80))
        feed(false, bytes, chunk);

    // The timers' work, now and then, so the flags the decoders set are consumed.
    live::StatusRefresh &status = h->window->statusRefresh();
    status.tick();
    if (inputs % 5 == 0)
        status.blinkTick();
    if (inputs % 3 == 0)
        h->link().pollTick();
    if (inputs % 16 == 0) {
        if (monitor::MonitorWindow *w = h->window->monitor().window())
            w->flush();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A refused login or a changed password stops the link: start it again.
    if (!h->link().isLinkRunning() && !h->link().isConnecting())
        h->startSerial();
    h->serial->take();
    return 0;
}
