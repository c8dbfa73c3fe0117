// Layout stability of the main window: nothing moves when sub-tabs change,
// values arrive or a drop-down opens; columns line up within a page; rows of
// a table share one height; nothing covers its neighbour.
#include "monitor/monitor.h"
#include "support/harness.h"
#include "ui/controls.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <map>

using test::Harness;

namespace {

QString str(const char16_t *s) {
    return QString::fromUtf16(s);
}

// Where the window's big parts sit, in window coordinates.
QList<QRect> panels(const Harness &h) {
    QList<QRect> out;
    for (const char16_t *name : {u"分组框2", u"连接设置单选框", u"总选择夹"}) {
        QWidget *w = h.get<QWidget>(str(name));
        out << QRect(w->mapTo(h.window.get(), QPoint()), w->size());
    }
    return out;
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

QRect inWindow(const QWidget *w) {
    return QRect(w->mapTo(w->window(), QPoint()), w->size());
}

} // namespace

class TestLayout : public QObject {
    Q_OBJECT

    static void showMain(Harness &h, bool chinese) {
        h.get<QRadioButton>(chinese ? str(u"简体中文单选框") : str(u"英文单选框"))->click();
        h.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
        settle();
    }

private slots:
    void language_data() {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("chinese") << true;
        QTest::newRow("english") << false;
    }

    // The reconnect box sits in room of its own: taken out, no other named
    // control of the main window moves or changes size, nor does the window.
    void reconnectBoxMovesNothing_data() { language_data(); }
    void reconnectBoxMovesNothing() {
        QFETCH(bool, chinese);
        Harness h;
        showMain(h, chinese);
        auto *box = h.get<QWidget>(QStringLiteral("autoReconnectCheck"));
        const auto places = [&h, box] {
            std::map<QString, QRect> out;
            for (QWidget *w : h.window->findChildren<QWidget *>())
                if (w != box && !w->objectName().isEmpty() && w->window() == h.window.get() && w->isVisible())
                    out[w->objectName()] = inWindow(w);
            return out;
        };
        const std::map<QString, QRect> with = places();
        const QSize size = h.window->size();
        QVERIFY(box->isVisible());
        box->hide();
        settle();
        QCOMPARE(h.window->size(), size);
        const std::map<QString, QRect> without = places();
        for (const auto &[name, place] : with)
            QVERIFY2(without.at(name) == place, qPrintable(name));
        for (const char16_t *name : {u"连接设置单选框", u"通信按钮", u"总选择夹", u"分组框2"})
            QVERIFY(with.count(str(name)));
    }

    // Every sub-tab, long values in every value label, an open drop-down:
    // the left panel and the tab area keep their place and size.
    void panelsStayPut_data() { language_data(); }
    void panelsStayPut() {
        QFETCH(bool, chinese);
        Harness h;
        showMain(h, chinese);
        const QList<QRect> before = panels(h);
        auto *main = h.get<QTabWidget>(str(u"总选择夹"));
        for (const char16_t *name : {u"运行信息选择夹", u"参数标定选择夹", u"数据查询分页选择夹"}) {
            auto *sub = h.get<QTabWidget>(str(name));
            for (int i = 0; i < main->count(); ++i)
                if (main->widget(i)->isAncestorOf(sub))
                    main->setCurrentIndex(i);
            for (int i = 0; i < sub->count(); ++i) {
                sub->setCurrentIndex(i);
                settle();
                QCOMPARE(panels(h), before);
            }
        }
        // Texts the decoders give: large counters, long numbers, "Wait".
        h.get<QLabel>(str(u"发送计数标签"))->setText(QStringLiteral("4294967295"));
        h.get<QLabel>(str(u"接收计数标签"))->setText(QStringLiteral("4294967295"));
        for (QLabel *l : h.window->findChildren<QLabel *>())
            if (l->objectName().endsWith(str(u"显示标签")) || l->objectName().endsWith(str(u"显示")))
                l->setText(QStringLiteral("-2147483.648"));
        settle();
        QCOMPARE(panels(h), before);

        for (const char16_t *name : {u"串口号选择框", u"网络模式选择框"}) {
            auto *combo = h.get<QComboBox>(str(name));
            combo->showPopup();
            settle();
            QCOMPARE(panels(h), before);
            combo->hidePopup();
            settle();
        }
    }

    // Read buttons of all groups of a page in one column, save buttons in another.
    void buttonColumnsShared_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("chinese");
        for (const char16_t *page : {u"单体电压页", u"整组设置页", u"信号页"}) {
            QTest::addRow("%s, chinese", qPrintable(str(page))) << str(page) << true;
            QTest::addRow("%s, english", qPrintable(str(page))) << str(page) << false;
        }
    }
    void buttonColumnsShared() {
        QFETCH(QString, page);
        QFETCH(bool, chinese);
        Harness h;
        showMain(h, chinese);
        h.get<QTabWidget>(str(u"总选择夹"))->setCurrentIndex(2);
        auto *calib = h.get<QTabWidget>(str(u"参数标定选择夹"));
        calib->setCurrentWidget(h.get<QWidget>(page));
        settle();
        std::map<QString, QList<int>> columns; // by kind: read, save
        int groups = 0;
        for (QGroupBox *g : h.get<QWidget>(page)->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly)) {
            ++groups;
            for (QPushButton *b : g->findChildren<QPushButton *>()) {
                const QString kind = b->objectName().startsWith(str(u"读"))     ? QStringLiteral("read")
                                     : b->objectName().startsWith(str(u"保存")) ? QStringLiteral("save")
                                                                                : QString();
                if (!kind.isEmpty() && b->isVisibleTo(g))
                    columns[kind] << b->mapTo(h.window.get(), QPoint()).x();
            }
        }
        QVERIFY(groups >= 2);
        QVERIFY(!columns.empty());
        for (const auto &[kind, xs] : columns) {
            for (int x : xs)
                QVERIFY2(x == xs.first(),
                         qPrintable(kind + QStringLiteral(" buttons at ") + QString::number(x) +
                                    QStringLiteral(" and ") + QString::number(xs.first())));
        }
    }

    // The cell table: one row height for all 16 cells; the balance heading
    // beside its lamp, not under it.
    void cellTable_data() { language_data(); }
    void cellTable() {
        QFETCH(bool, chinese);
        Harness h;
        showMain(h, chinese);
        QList<QRect> rows;
        for (int i = 1; i <= 16; ++i)
            rows << inWindow(h.get<QLabel>(QStringLiteral("电压编号标签%1").arg(i)));
        for (int i = 1; i < rows.size(); ++i) {
            QCOMPARE(rows[i].height(), rows[0].height());
            QCOMPARE(rows[i].top() - rows[i - 1].top(), rows[1].top() - rows[0].top());
        }
        const QRect heading = inWindow(h.get<QLabel>(str(u"平衡状态标记标签")));
        const QRect lamp = inWindow(h.get<QWidget>(str(u"均衡详情指示灯")));
        QVERIFY(!heading.intersects(lamp));
        const int textWidth = h.get<QLabel>(str(u"平衡状态标记标签"))
                                  ->fontMetrics()
                                  .horizontalAdvance(h.get<QLabel>(str(u"平衡状态标记标签"))->text());
        QVERIFY(heading.width() >= textWidth);
    }

    // The read-only fields of the appended-information page get the height
    // they ask for, and the same height each.
    void appendedInfoFields_data() { language_data(); }
    void appendedInfoFields() {
        QFETCH(bool, chinese);
        Harness h;
        showMain(h, chinese);
        h.get<QTabWidget>(str(u"运行信息选择夹"))->setCurrentWidget(h.get<QWidget>(str(u"附加信息页")));
        settle();
        QList<QLabel *> fields;
        for (QLabel *l : h.get<QWidget>(str(u"附加信息页"))->findChildren<QLabel *>())
            if (l->frameShape() != QFrame::NoFrame)
                fields << l;
        QVERIFY(fields.size() >= 8);
        for (QLabel *l : fields) {
            QVERIFY2(l->height() >= l->sizeHint().height(), qPrintable(l->objectName()));
            QCOMPARE(l->height(), fields.first()->height());
        }
    }

    // The numbers at the start of the receive pane's lines stay in sight
    // after a long line, however large they grow.
    void receivePaneNumbersInSight_data() {
        QTest::addColumn<quint64>("counter");
        QTest::newRow("70") << quint64(70);
        QTest::newRow("large") << quint64(18446744073709551615ull);
    }
    void receivePaneNumbersInSight() {
        QFETCH(quint64, counter);
        Harness h;
        h.window->show();
        h.click(QStringLiteral("Debug按钮"));
        monitor::MonitorWindow *w = h.window->monitor().window();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->add(true, counter, QStringLiteral("09A10175,") + QString(200, u'F') + QStringLiteral(",00000000"));
        w->flush();
        settle();
        auto *pane = h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框"));
        QCOMPARE(pane->horizontalScrollBar()->value(), 0);
        const QString number = QString::number(counter) + QStringLiteral(": ");
        QTextCursor start(pane->document()->lastBlock());
        const QRect at = pane->cursorRect(start);
        QVERIFY(at.left() >= 0);
        QVERIFY(at.left() + pane->fontMetrics().horizontalAdvance(number) <= pane->viewport()->width());
    }
};

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
