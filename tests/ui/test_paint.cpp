// Paint shortcuts of the live path: each must leave every pixel as the
// plain Qt widget would draw it.
#include "ui/controls.h"
#include "ui/group_box.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// What rendering region of w shows, on a background no widget paints.
QImage rendered(QWidget *w, const QRegion &region) {
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    w->render(&image, QPoint(), region, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

} // namespace

class TestPaint : public QObject {
    Q_OBJECT
private slots:
    // A repaint inside a group box, as a live label asks for, and one that
    // reaches the title: both show exactly what a plain QGroupBox shows, also
    // after the box took a new size or lost its title.
    void groupBoxPaintsAsPlainGroupBox_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("throughTitle");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<QString>("change");
        const QString title = QStringLiteral("连接设置");
        QTest::newRow("Chinese title, label inside") << title << false << false << QString();
        QTest::newRow("English title, label inside")
            << QStringLiteral("Connection settings") << false << false << QString();
        QTest::newRow("no title, label inside") << QString() << false << false << QString();
        QTest::newRow("paint through the title") << title << true << false << QString();
        QTest::newRow("checkable, label inside") << QStringLiteral("读取") << false << true << QString();
        QTest::newRow("then resized") << title << false << false << QStringLiteral("resize");
        QTest::newRow("then untitled") << title << false << false << QStringLiteral("untitle");
    }
    void groupBoxPaintsAsPlainGroupBox() {
        QFETCH(QString, title);
        QFETCH(bool, throughTitle);
        QFETCH(bool, checkable);
        QFETCH(QString, change);
        QWidget holder;
        auto *column = new QVBoxLayout(&holder);
        QGroupBox *boxes[] = {ui::group(&holder, QStringLiteral("ours"), title),
                              new QGroupBox(title, &holder)};
        QLabel *labels[2];
        for (int n = 0; n < 2; ++n) {
            boxes[n]->setCheckable(checkable);
            auto *inner = new QVBoxLayout(boxes[n]);
            labels[n] = new QLabel(QStringLiteral("12345"), boxes[n]);
            inner->addWidget(labels[n]);
            column->addWidget(boxes[n]);
        }
        QVERIFY(dynamic_cast<ui::GroupBox *>(boxes[0]));
        holder.resize(240, 200);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        QCOMPARE(boxes[0]->size(), boxes[1]->size());

        // A box painted once, then changed where the title band lies.
        if (!change.isEmpty()) {
            rendered(boxes[0], QRegion(labels[0]->geometry()));
            for (QGroupBox *box : boxes) {
                if (change == u"resize")
                    box->setFixedSize(box->width() - 30, box->height() + 20);
                if (change == u"untitle")
                    box->setTitle(QString());
            }
            QTest::qWait(10); // layouts settle
            QCOMPARE(boxes[0]->size(), boxes[1]->size());
            QCOMPARE(labels[0]->geometry(), labels[1]->geometry());
        }
        // The label's rectangle; a full paint when the title is reached too.
        const QRegion region = throughTitle ? QRegion(boxes[0]->rect()) : QRegion(labels[0]->geometry());
        const QImage ours = rendered(boxes[0], region);
        QImage untouched(ours.size(), ours.format());
        untouched.fill(Qt::magenta);
        QVERIFY(ours != untouched);
        QCOMPARE(ours, rendered(boxes[1], region));
        QCOMPARE(boxes[0]->grab().toImage(), boxes[1]->grab().toImage());
    }
};

QTEST_MAIN(TestPaint)
#include "test_paint.moc"
