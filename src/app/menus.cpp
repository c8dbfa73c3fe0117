#include "app/menus.h"

#include "ui/controls.h"
#include "ui/window.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QWidget>

namespace app {

namespace {

struct MenuCaption {
    const char16_t *name;
    const char16_t *chinese;
    const char16_t *english;
};

// Alt and the marked letter open a menu, in either language.
constexpr MenuCaption kMenuCaptions[] = {
    {u"toolsMenu", u"工具(&T)", u"&Tools"},
    {u"profileAction", u"参数配置文件...", u"Parameter profiles..."},
    {u"plotAction", u"曲线图...", u"Plots..."},
    {u"packMapAction", u"电池组单体分布图...", u"Pack map..."},
    {u"eventsAction", u"事件记录...", u"Events..."},
    {u"analysisAction", u"电池组分析...", u"Pack analysis..."},
    {u"reportAction", u"调试报告...", u"Commissioning report..."},
    {u"saveCaptureAction", u"保存通信捕获...", u"Save capture..."},
    {u"captureToFileAction", u"连续捕获到文件...", u"Capture to file..."},
    {u"openCaptureAction", u"回放通信捕获...", u"Replay a capture..."},
    {u"helpMenu", u"帮助(&H)", u"&Help"},
    {u"aboutAction", u"关于...", u"About..."},
};

QString text(const char16_t *s) {
    return QString::fromUtf16(s);
}

struct ActionKey {
    const char16_t *name;
    QKeySequence::StandardKey standard; // UnknownKey: key below
    QKeyCombination key;
};

// Open and Save where the desktop has them, Ctrl+R to record, and Ctrl+Shift
// with a letter of the window for the rest, clear of the editing keys.
constexpr ActionKey kActionKeys[] = {
    {u"profileAction", QKeySequence::UnknownKey, Qt::CTRL | Qt::SHIFT | Qt::Key_P},
    {u"plotAction", QKeySequence::UnknownKey, Qt::CTRL | Qt::SHIFT | Qt::Key_G},
    {u"packMapAction", QKeySequence::UnknownKey, Qt::CTRL | Qt::SHIFT | Qt::Key_M},
    {u"eventsAction", QKeySequence::UnknownKey, Qt::CTRL | Qt::SHIFT | Qt::Key_E},
    {u"saveCaptureAction", QKeySequence::Save, {}},
    {u"openCaptureAction", QKeySequence::Open, {}},
    {u"recordAction", QKeySequence::UnknownKey, Qt::CTRL | Qt::Key_R},
};

} // namespace

void applyActionKeys(QWidget *main) {
    for (const ActionKey &k : kActionKeys)
        ui::child<QAction>(main, text(k.name))
            ->setShortcut(k.standard == QKeySequence::UnknownKey ? QKeySequence(k.key)
                                                                 : QKeySequence(k.standard));
    // F10 opens the first menu, as on other desktops.
    auto *bar = ui::child<QMenuBar>(main, QStringLiteral("mainMenuBar"));
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), main);
    f10->setObjectName(QStringLiteral("menuBarShortcut"));
    QObject::connect(f10, &QShortcut::activated, bar, [bar] {
        const QList<QAction *> menus = bar->actions();
        if (!menus.isEmpty())
            bar->setActiveAction(menus.front());
    });
}

QMenuBar *buildMenuBar(QWidget *main) {
    auto *bar = new QMenuBar(main);
    bar->setObjectName(QStringLiteral("mainMenuBar"));
    QMenu *tools = bar->addMenu(QString());
    tools->setObjectName(QStringLiteral("toolsMenu"));
    tools->addAction(QString())->setObjectName(QStringLiteral("profileAction"));
    tools->addAction(QString())->setObjectName(QStringLiteral("plotAction"));
    tools->addAction(QString())->setObjectName(QStringLiteral("packMapAction"));
    tools->addAction(QString())->setObjectName(QStringLiteral("eventsAction"));
    tools->addAction(QString())->setObjectName(QStringLiteral("analysisAction"));
    tools->addAction(QString())->setObjectName(QStringLiteral("reportAction"));
    tools->addAction(QString())->setObjectName(QStringLiteral("saveCaptureAction"));
    QAction *toFile = tools->addAction(QString());
    toFile->setObjectName(QStringLiteral("captureToFileAction"));
    toFile->setCheckable(true);
    tools->addAction(QString())->setObjectName(QStringLiteral("openCaptureAction"));
    QMenu *help = bar->addMenu(QString());
    help->setObjectName(QStringLiteral("helpMenu"));
    help->addAction(QString())->setObjectName(QStringLiteral("aboutAction"));
    // Above the outline, outside its layout: the groups keep their places in it.
    main->layout()->setMenuBar(bar);
    return bar;
}

void applyMenuCaptions(QWidget *main, bool chinese) {
    for (const MenuCaption &c : kMenuCaptions) {
        const QString caption = text(chinese ? c.chinese : c.english);
        if (auto *menu = main->findChild<QMenu *>(text(c.name)))
            menu->setTitle(caption);
        else if (auto *action = main->findChild<QAction *>(text(c.name)))
            action->setText(caption);
    }
}

QString aboutText(bool chinese) {
    const QString version = QStringLiteral(BMS_VERSION);
    const QString licence = QStringLiteral(BMS_LICENCE);
    const QString site = QStringLiteral(BMS_SUPPORT_SITE);
    // All three values go into one arg() call, so a "%2" inside the version text would not be
    // taken for a placeholder.
    if (chinese)
        return QStringLiteral("bms-tool、bms-sim 和 bms-cli\n版本：%1\n许可：%2\n主页：%3")
            .arg(version, licence.isEmpty() ? QStringLiteral("本版本未声明许可") : licence,
                 site.isEmpty() ? QStringLiteral("本版本未设置主页") : site);
    return QStringLiteral("bms-tool, bms-sim and bms-cli\nVersion: %1\nLicence: %2\nHome page: %3")
        .arg(version, licence.isEmpty() ? QStringLiteral("none stated for this build") : licence,
             site.isEmpty() ? QStringLiteral("none set for this build") : site);
}

void showAbout(QWidget *main, bool chinese) {
    ui::messageBox(main, chinese ? QStringLiteral("关于") : QStringLiteral("About"), aboutText(chinese));
}

} // namespace app
