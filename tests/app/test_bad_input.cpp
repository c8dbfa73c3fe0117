// Bad input at every entry point that a save or send action reads: each
// attempt is either refused (errorFlag raised, nothing sent) or sends lines
// the far end can parse. Also damaged settings files and odd factory files.
#include "app/password_vault.h"
#include "bic/bic_page.h"
#include "params/battery_signal.h"
#include "params/cell_voltage.h"
#include "params/gbt_basic.h"
#include "params/gbt_run.h"
#include "params/pack.h"
#include "params/temperature.h"
#include "plots/plot_window.h"
#include "support/harness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <vector>

using test::Harness;

namespace {

// Qt gives an empty string for a null pointer, so a table row without a display label would end up
// with an empty display, which switches the label check off.
QString q(const char16_t *s) {
    return QString::fromUtf16(s);
}

// Refused and Sent are exact verdicts. Either leaves the verdict to the program but still holds it
// to the common rule: a refusal sends nothing, an acceptance sends well-formed lines. Nothing
// demands that neither an error nor a line comes out of the click.
enum class Expect { Refused, Sent, Either, Nothing };

// How a sent line must look.
enum class Shape { CanRequest, PasswordChange };

// One subject of the edit box test: the boxes, the button that reads them and the look of a good
// request. Most instances are filled by position further down, so the order of the fields matters:
// swapping two strings or the two bools would still compile and would quietly test something else.
struct Entry {
    QString name;      // row name in the table
    QStringList edits; // boxes that receive the text under test
    QString button;
    Shape shape = Shape::CanRequest;
    QString idPrefix;                       // the request's identifier starts with this
    QString subCode;                        // d1 starts with this
    QString display;                        // label that keeps its text on a refusal; empty: not checked
    bool numeric = true;                    // a text that is not a number is always refused
    bool inert = false;                     // the button does nothing at all
    std::function<void(Harness &)> prepare; // the other boxes at accepted values
    // True becomes Expect::Sent and false Expect::Refused, so unlike most of the shared bad texts
    // each bound has an exact verdict in both directions.
    QList<QPair<QString, bool>> bounds;     // values at and beyond the limits: accepted?
};

// The largest value that fits the codec's width and the next one up: S8 gives 127 accepted and 128
// refused. Other codecs add nothing, so the limits of the rule stand alone.
QList<QPair<QString, bool>> codecMaximum(core::ParamCodec codec) {
    switch (codec) {
    case core::ParamCodec::U16:
        return {{QStringLiteral("65535"), true}, {QStringLiteral("65536"), false}};
    case core::ParamCodec::U8:
        return {{QStringLiteral("255"), true}, {QStringLiteral("256"), false}};
    case core::ParamCodec::S8:
        return {{QStringLiteral("127"), true}, {QStringLiteral("128"), false}};
    default:
        return {};
    }
}

// Pairs of text and verdict on both sides of each limit of a rule. The two IntAtLeast rules name
// no upper limit, so theirs comes from the codec; the other rules ignore codec. IntAtLeast1 with
// U8 yields 1 accepted, then 0, -1 and 1.0 refused, then 255 accepted and 256 refused.
QList<QPair<QString, bool>> boundsOf(core::ParamRule rule, core::ParamCodec codec) {
    using R = core::ParamRule;
    switch (rule) {
    // 1.0 has an allowed value and is refused all the same: the rule judges how the text is
    // written, not just what it amounts to.
    case R::IntAtLeast1:
        return QList<QPair<QString, bool>>{{QStringLiteral("1"), true},
                                           {QStringLiteral("0"), false},
                                           {QStringLiteral("-1"), false},
                                           {QStringLiteral("1.0"), false}} +
               codecMaximum(codec);
    case R::IntAtLeast0:
        return QList<QPair<QString, bool>>{{QStringLiteral("0"), true}, {QStringLiteral("-1"), false}} +
               codecMaximum(codec);
    case R::IntMinus100To120:
        return {{QStringLiteral("-100"), true},
                {QStringLiteral("-101"), false},
                {QStringLiteral("120"), true},
                {QStringLiteral("121"), false}};
    case R::DigitsMax100:
        return {{QStringLiteral("0"), true},
                {QStringLiteral("100"), true},
                {QStringLiteral("101"), false},
                {QStringLiteral("-1"), false}};
    case R::DigitsMax95:
        return {{QStringLiteral("0"), true}, {QStringLiteral("95"), true}, {QStringLiteral("96"), false}};
    // Being above zero is not enough: 0.000001 passes and 0.00000001 is refused, so the smallest
    // accepted value lies between them.
    case R::PositiveDecimal:
        return {{QStringLiteral("0.000001"), true},
                {QStringLiteral("0"), false},
                {QStringLiteral("0.00000001"), false},
                {QStringLiteral("-0.5"), false},
                {QStringLiteral("340282340000000000000000000000000000000"), true}};
    // The upper limit has a little slack: 400.00000009 still counts as 400, while 400.0000002 is
    // beyond it.
    case R::Decimal01To400:
        return {{QStringLiteral("0.1"), true},          {QStringLiteral("0.09"), false},
                {QStringLiteral("400"), true},          {QStringLiteral("400.00000009"), true},
                {QStringLiteral("400.0000002"), false}, {QStringLiteral("-1"), false}};
    // Blanks around the number and a fraction pass here, unlike in the integer rules. The shared
    // bad texts still hold for this rule, because their padded numbers, such as 12 with a blank
    // before it, lie far below 20000.
    case R::Number20000To40000:
        return {{QStringLiteral("20000"), true},    {QStringLiteral("19999"), false},
                {QStringLiteral("40000"), true},    {QStringLiteral("40001"), false},
                {QStringLiteral(" 25000 "), true},  {QStringLiteral("25000.7"), true},
                {QStringLiteral("25000abc"), false}};
    // A combo box has no text to try; combosWithoutSelection covers the missing selection instead.
    case R::ItemSelected:
        return {};
    }
    // The switch has no default label, so a compiler can warn about a rule without a case. A value
    // outside the enumeration ends here with no bounds.
    return {};
}

// Shared by both manual zero entries. The codec argument has no effect, since this rule carries
// its own two limits.
const QList<QPair<QString, bool>> kZeroBounds =
    boundsOf(core::ParamRule::Number20000To40000, core::ParamCodec::U16);

// Texts every box is tried with; numeric: a number box must refuse it.
struct BadText {
    const char *label;
    QString text;
    // True means that a box wanting a number must refuse the text. False means that the text is a
    // number, and whether it passes depends on the limits of the box.
    bool numeric;
};

// Up to the 1000 letters these are texts that no number box may accept. From the negative one on
// they are written as numbers, some of them very long, and the verdict is left to the rule of each
// box. bmcNumberAtStart uses the same list and expects all of it to be refused, so a text added
// here must not be a valid BMC number.
std::vector<BadText> badTexts() {
    return {
        {"empty", QString(), true},
        {"blank", QStringLiteral(" "), true},
        {"blanks", QStringLiteral("   "), true},
        {"tab", QStringLiteral("\t"), true},
        {"plus", QStringLiteral("+"), true},
        {"minus", QStringLiteral("-"), true},
        {"point", QStringLiteral("."), true},
        {"plus sign", QStringLiteral("+5"), true},
        {"leading blank", QStringLiteral(" 12"), true},
        {"trailing blank", QStringLiteral("12 "), true},
        {"trailing point", QStringLiteral("5."), true},
        {"leading point", QStringLiteral(".5"), true},
        {"two points", QStringLiteral("1.2.3"), true},
        {"exponent", QStringLiteral("1e3"), true},
        {"upper exponent", QStringLiteral("1E2"), true},
        {"letters", QStringLiteral("abc"), true},
        {"hex", QStringLiteral("0x1F"), true},
        {"digits then letters", QStringLiteral("12abc"), true},
        {"comma", QStringLiteral("1,5"), true},
        {"full-width digits", QStringLiteral("１２３"), true},
        {"arabic-indic digits", QStringLiteral("١٢٣"), true},
        {"nan", QStringLiteral("nan"), true},
        {"inf", QStringLiteral("inf"), true},
        {"line end", QStringLiteral("12\r\n"), true},
        {"nul", QStringLiteral("1") + QChar(0) + QStringLiteral("2"), true},
        {"1000 letters", QString(1000, u'a'), true},
        {"negative", QStringLiteral("-1"), false},
        {"zero", QStringLiteral("0"), false},
        {"minus zero", QStringLiteral("-0"), false},
        {"decimal", QStringLiteral("1.5"), false},
        {"leading zeros", QStringLiteral("0000000000000000000000012"), false},
        {"exponent in range", QStringLiteral("2.5e4"), false},
        {"1000 digits", QString(1000, u'9'), false},
        {"minus 1000 digits", QStringLiteral("-") + QString(999, u'9'), false},
        {"1000 decimals", QStringLiteral("0.") + QString(997, u'0') + QStringLiteral("1"), false},
    };
}

void setText(Harness &h, const QString &edit, const QString &text) {
    h.get<QLineEdit>(edit)->setText(text);
}

// Turns parameter table rows into entries. Limits, identifier and sub-code come from the row
// itself, so a new row in a table already listed in entries() is tested without any change here.
void addParamRows(std::vector<Entry> &out, std::span<const params::ParamRow> rows) {
    for (const params::ParamRow &r : rows) {
        // A row with items is a combo box and belongs to combosWithoutSelection; a row without an
        // input box or a save button has nothing to try.
        if (!r.input || !r.saveButton || r.entry().items)
            continue;
        Entry e;
        e.name = q(r.input);
        e.edits = {q(r.input)};
        e.button = q(r.saveButton);
        e.idPrefix = QString::fromLatin1(r.entry().saveId);
        e.subCode = QString::fromLatin1(r.entry().subCode);
        e.display = q(r.display);
        e.bounds = boundsOf(r.entry().rule, r.entry().codec);
        out.push_back(e);
    }
}

// BIC page save buttons and their identifiers.
const QHash<QString, QString> kBicSaves = {
    {QStringLiteral("保存安装BIC数量按钮"), QStringLiteral("09A00102")},
    {QStringLiteral("保存热敏电阻类型按钮"), QStringLiteral("09A00106")},
    {QStringLiteral("保存BIC地址按钮"), QStringLiteral("09A02200")},
    {QStringLiteral("保存BIC单体数量按钮"), QStringLiteral("09A02400")},
    {QStringLiteral("保存BIC温感数量按钮"), QStringLiteral("09A02400")},
};
// Keyed by the save button's name, like kBicSaves. A button missing here gets an empty list and is
// tried with the shared bad texts alone. In the fourth list 17 passes just as 16 does: the limit
// of that box is 255.
const QHash<QString, QList<QPair<QString, bool>>> kBicBounds = {
    {QStringLiteral("保存安装BIC数量按钮"),
     {{QStringLiteral("1"), true},
      {QStringLiteral("0"), false},
      {QStringLiteral("253"), true},
      {QStringLiteral("254"), false},
      {QStringLiteral("-1"), false}}},
    {QStringLiteral("保存热敏电阻类型按钮"),
     {{QStringLiteral("0"), true},
      {QStringLiteral("255"), true},
      {QStringLiteral("256"), false},
      {QStringLiteral("-1"), false}}},
    {QStringLiteral("保存BIC地址按钮"),
     {{QStringLiteral("1"), true},
      {QStringLiteral("0"), false},
      {QStringLiteral("255"), true},
      {QStringLiteral("256"), false},
      {QStringLiteral("-3"), false}}},
    {QStringLiteral("保存BIC单体数量按钮"),
     {{QStringLiteral("1"), true},
      {QStringLiteral("16"), true},
      {QStringLiteral("17"), true},
      {QStringLiteral("255"), true},
      {QStringLiteral("256"), false},
      {QStringLiteral("0"), false}}},
    {QStringLiteral("保存BIC温感数量按钮"),
     {{QStringLiteral("0"), true}, {QStringLiteral("255"), true}, {QStringLiteral("256"), false}}},
};

// The code is compared as text, not as a number: 19 and 0019 have the same value as 019 and are
// refused, and neither blanks nor full-width digits are folded away.
const QList<QPair<QString, bool>> kConfirmationBounds = {
    {QStringLiteral("019"), true},   {QStringLiteral("19"), false},   {QStringLiteral("0019"), false},
    {QStringLiteral("019 "), false}, {QStringLiteral(" 019"), false}, {QStringLiteral("０１９"), false},
    {QStringLiteral("123"), false},
};

// Exactly eight hexadecimal digits, in either case. The lower-case row is worth more than it
// looks: kCanLine allows capital letters alone, so the accepted text must also have been turned
// into capitals before it was sent.
const QList<QPair<QString, bool>> kHex8Bounds = {
    {QStringLiteral("09A00100"), true},   {QStringLiteral("09a00100"), true},
    {QStringLiteral("09A0010"), false},   {QStringLiteral("09A001000"), false},
    {QStringLiteral("09A0010G"), false},  {QStringLiteral(" 9A00100"), false},
    {QStringLiteral("０9A00100"), false},
};

// Builds the list from the parameter tables, then the BIC tables, then the entries written by
// hand. It is called twice, once for entries_ and once for the data rows, and a data row carries
// just an index. The order must therefore be the same on each call, so nothing random or dependent
// on the window's state belongs here.
std::vector<Entry> entries() {
    std::vector<Entry> out;
    // The braces form an initializer list, which needs the same return type from each function;
    // its temporaries live until the loop ends.
    for (const auto &rows :
         {params::cellVoltageLimitRows(), params::cellVoltageRunRows(), params::temperatureRows(),
          params::packRows(), params::batteryTypeRows(), params::signalRows(), params::gbtBasicRows(),
          params::gbtAdjustRows(), params::gbtRunReadRows(), params::gbtChargerRows()})
        addParamRows(out, rows);

    for (const auto &rows :
         {bic::connectionRows(), bic::thermistorRows(), bic::addressRows(), bic::channelCountRows()}) {
        for (const bic::BicRow &r : rows) {
            // An inert row has a button that does nothing, so neither a refusal nor a request
            // could be expected of it.
            if (!r.input || !r.saveButton || r.inert)
                continue;
            Entry e;
            e.name = q(r.input);
            e.edits = {q(r.input)};
            e.button = q(r.saveButton);
            // The fallback begins with a letter that no hexadecimal identifier can begin with.
            // initTestCase looks for that letter, so a new save button missing from kBicSaves
            // fails at once and by name.
            e.idPrefix = kBicSaves.value(e.button, QStringLiteral("unknown save button"));
            e.display = q(r.display);
            e.bounds = kBicBounds.value(e.button);
            out.push_back(e);
        }
    }
    // Returns a preparation that ticks the address choice and, when a count box is named, puts 8
    // into it. The name is captured by value because the returned function runs long after this
    // call has ended.
    const auto specified = [](const QString &countBox) {
        return [countBox](Harness &h) {
            h.get<QCheckBox>(QStringLiteral("指定BIC地址选择框"))->setChecked(true);
            if (!countBox.isEmpty())
                setText(h, countBox, QStringLiteral("8"));
        };
    };
    // The address typed for one BIC has the same limits as the one in the address row: 1 to 255.
    const QList<QPair<QString, bool>> addressBounds = kBicBounds.value(QStringLiteral("保存BIC地址按钮"));
    // This entry presses a read button: the address must be checked for reading as well as for
    // saving. The prefix has six characters, so the last two of the identifier are left unchecked.
    // No count box is prepared, as this button is expected to work without one.
    out.push_back({QStringLiteral("specified address, read"),
                   {QStringLiteral("指定BIC地址编辑框")},
                   QStringLiteral("读BIC单体数量按钮"),
                   Shape::CanRequest,
                   QStringLiteral("09A024"),
                   {},
                   QStringLiteral("BIC安装单体数量显示标签"),
                   true,
                   false,
                   specified({}),
                   addressBounds});
    // Saving also needs a count, so the preparation fills in 8; otherwise a refusal could come
    // from that box and not from the address.
    out.push_back({QStringLiteral("specified address, save"),
                   {QStringLiteral("指定BIC地址编辑框")},
                   QStringLiteral("保存BIC单体数量按钮"),
                   Shape::CanRequest,
                   QStringLiteral("09A024"),
                   {},
                   QStringLiteral("BIC安装单体数量显示标签"),
                   true,
                   false,
                   specified(QStringLiteral("BIC安装单体数量设定编辑框")),
                   addressBounds});

    // Power meter: the divider resistors, the sensor factor, the manual zero.
    const auto divider = [](Harness &h) {
        // All three resistors get accepted values first, so a refusal can be put down to the one
        // box that is overwritten afterwards. The third cannot start at 0, which its own bounds
        // list as refused.
        setText(h, QStringLiteral("扩展电阻编辑框"), QStringLiteral("0"));
        setText(h, QStringLiteral("内置电阻RA编辑框"), QStringLiteral("800"));
        setText(h, QStringLiteral("内置电阻RB编辑框"), QStringLiteral("10"));
    };
    const QString voltageRange = QStringLiteral("总电压量程显示标签");
    // The last bound, 1 followed by 45 zeros, is a properly written number that must be refused
    // for its size alone; 1000000 still passes.
    out.push_back({QStringLiteral("extension resistor"),
                   {QStringLiteral("扩展电阻编辑框")},
                   QStringLiteral("总电压检测标定按钮"),
                   Shape::CanRequest,
                   QStringLiteral("09A0011A"),
                   QStringLiteral("00"),
                   voltageRange,
                   true,
                   false,
                   divider,
                   {{QStringLiteral("0"), true},
                    {QStringLiteral("-0.1"), false},
                    {QStringLiteral("1000000"), true},
                    {QStringLiteral("1") + QString(45, u'0'), false}}});
    out.push_back({QStringLiteral("resistor RA"),
                   {QStringLiteral("内置电阻RA编辑框")},
                   QStringLiteral("总电压检测标定按钮"),
                   Shape::CanRequest,
                   QStringLiteral("09A0011A"),
                   QStringLiteral("00"),
                   voltageRange,
                   true,
                   false,
                   divider,
                   {{QStringLiteral("0"), true}, {QStringLiteral("-0.1"), false}}});
    // Zero is refused here although the other two resistors accept it; 0.001 is already enough.
    out.push_back(
        {QStringLiteral("resistor RB"),
         {QStringLiteral("内置电阻RB编辑框")},
         QStringLiteral("总电压检测标定按钮"),
         Shape::CanRequest,
         QStringLiteral("09A0011A"),
         QStringLiteral("00"),
         voltageRange,
         true,
         false,
         divider,
         {{QStringLiteral("0"), false}, {QStringLiteral("0.001"), true}, {QStringLiteral("-1"), false}}});
    // Shared by the two current sensor entries. Negative factors and zero are accepted, but a
    // point needs digits on both sides, so 2. and .5 are refused.
    const QList<QPair<QString, bool>> sensorBounds = {{QStringLiteral("2"), true},
                                                      {QStringLiteral("-2"), true},
                                                      {QStringLiteral("0"), true},
                                                      {QStringLiteral("2."), false},
                                                      {QStringLiteral(".5"), false}};
    // The empty braces before the bounds are an empty std::function: editBoxes tests for that and
    // prepares nothing.
    out.push_back({QStringLiteral("current sensor"),
                   {QStringLiteral("电流传感器参数输入编辑框")},
                   QStringLiteral("电流检测标定按钮"),
                   Shape::CanRequest,
                   QStringLiteral("09A0011E"),
                   QStringLiteral("00"),
                   QStringLiteral("总电流量程显示标签"),
                   true,
                   false,
                   {},
                   sensorBounds});
    out.push_back({QStringLiteral("manual zero"),
                   {QStringLiteral("电流传感器零位值编辑框")},
                   QStringLiteral("手动设置电流传感器零位按钮"),
                   Shape::CanRequest,
                   QStringLiteral("09A00122"),
                   QStringLiteral("01"),
                   QStringLiteral("电流传感器零位显示标签"),
                   true,
                   false,
                   {},
                   kZeroBounds});
    // GB/T: the DC port's current sensor.
    out.push_back({QStringLiteral("DC port sensor"),
                   {QStringLiteral("直流充电口电流传感器参数输入编辑框")},
                   QStringLiteral("直流充电口电流检测标定按钮"),
                   Shape::CanRequest,
                   QStringLiteral("09A0FA1A"),
                   QStringLiteral("00"),
                   {},
                   true,
                   false,
                   {},
                   sensorBounds});
    // The empty braces after the sub-code leave display empty, so a refusal here is judged by the
    // error flag and the silence on the link alone.
    out.push_back({QStringLiteral("DC port manual zero"),
                   {QStringLiteral("直流充电口电流传感器零位值编辑框")},
                   QStringLiteral("直流充电口手动设置电流传感器零位按钮"),
                   Shape::CanRequest,
                   QStringLiteral("09A0FA1E"),
                   QStringLiteral("01"),
                   {},
                   true,
                   false,
                   {},
                   kZeroBounds});

    // CAN data debug: each box with the other two valid.
    const QStringList canBoxes = {QStringLiteral("CANID编辑框"), QStringLiteral("前4字节编辑框"),
                                  QStringLiteral("后4字节编辑框")};
    // The identifier prefix stays empty because the identifier is itself what the first box holds,
    // and an empty prefix matches any. The boxes take hexadecimal, yet numeric can stay true: none
    // of the texts marked so in badTexts is exactly eight hexadecimal digits long. The list of
    // names is captured by value, since the local one is gone when the preparation runs.
    for (const QString &box : canBoxes) {
        out.push_back({box,
                       {box},
                       QStringLiteral("CAN调试数据发送按钮"),
                       Shape::CanRequest,
                       {},
                       {},
                       {},
                       true,
                       false,
                       [canBoxes](Harness &h) {
                           setText(h, canBoxes[0], QStringLiteral("09A00100"));
                           setText(h, canBoxes[1], QStringLiteral("FFFFFFFF"));
                           setText(h, canBoxes[2], QStringLiteral("FFFFFFFF"));
                       },
                       kHex8Bounds});
    }

    out.push_back({QStringLiteral("retry start"),
                   {QStringLiteral("重新尝试启动确认码编辑框")},
                   QStringLiteral("重新尝试启动按钮"),
                   Shape::CanRequest,
                   QStringLiteral("09A0001E"),
                   {},
                   QStringLiteral("重新尝试启动回应显示标签"),
                   true,
                   false,
                   {},
                   kConfirmationBounds});
    // Each button has its own identifier, so one wired to the wrong counter is caught by the
    // identifier check in malformed, even though all of them accept the same code.
    const struct {
        const char16_t *box;
        const char16_t *button;
        const char *id;
    } clears[] = {
        {u"清时间小计1确认码编辑框", u"清时间小计1按钮", "09A00028"},
        {u"清时间小计2确认码编辑框", u"清时间小计2按钮", "09A0002C"},
        {u"清充电电量小计1确认码编辑框", u"清充电电量小计1按钮", "09A00032"},
        {u"清充电电量小计2确认码编辑框", u"清充电电量小计2按钮", "09A00036"},
        {u"清放电电量小计1确认码编辑框", u"清放电电量小计1按钮", "09A0003C"},
        {u"清放电电量小计2确认码编辑框", u"清放电电量小计2按钮", "09A00040"},
    };
    for (const auto &c : clears)
        out.push_back({q(c.box),
                       {q(c.box)},
                       q(c.button),
                       Shape::CanRequest,
                       QString::fromLatin1(c.id),
                       {},
                       {},
                       true,
                       false,
                       {},
                       kConfirmationBounds});

    // The same text in both boxes; a mismatch has its own case below.
    out.push_back({QStringLiteral("password change"),
                   {QStringLiteral("新密码编辑框"), QStringLiteral("重复输入密码编辑框")},
                   QStringLiteral("修改密码按钮"),
                   Shape::PasswordChange,
                   {},
                   {},
                   {},
                   false,
                   false,
                   {},
                   {{QString(), true},
                    {QStringLiteral("12345678901"), true},
                    {QStringLiteral("123456789012"), false},
                    {QStringLiteral("１２３４５"), true},
                    {QStringLiteral("１２３４５６"), false},
                    {QString(1000, u'a'), false}}});
    // Just the first box is listed, so the second keeps the pw that the preparation put there. The
    // comparison must be exact: a blank at the end or a change of case counts as a mismatch.
    out.push_back(
        {QStringLiteral("password mismatch"),
         {QStringLiteral("新密码编辑框")},
         QStringLiteral("修改密码按钮"),
         Shape::PasswordChange,
         {},
         {},
         {},
         false,
         false,
         [](Harness &h) { setText(h, QStringLiteral("重复输入密码编辑框"), QStringLiteral("pw")); },
         {{QStringLiteral("pw"), true}, {QStringLiteral("pw "), false}, {QStringLiteral("PW"), false}}});

    // The state-of-charge row that has no action.
    Entry inert;
    inert.name = QStringLiteral("state of charge row");
    inert.edits = {QStringLiteral("修改额定容量编辑框1")};
    inert.button = QStringLiteral("保存额定容量按钮1");
    // Overrides the numeric flag: for this entry each shared text gets Expect::Nothing, so even a
    // refusal would fail the test.
    inert.inert = true;
    out.push_back(inert);

    // The factory window (opened by the fixture with prefix 09A130).
    const auto factoryBaseline = [](Harness &h) {
        // The three number boxes read 100000000 together, the lowest number that bmcNumberAtStart
        // accepts. The working time box is missing here because its entry is its sole user and
        // writes the text under test into it.
        setText(h, QStringLiteral("编号1至3位编辑框"), QStringLiteral("100"));
        setText(h, QStringLiteral("编号4至6位编辑框"), QStringLiteral("000"));
        setText(h, QStringLiteral("编号7至9位编辑框"), QStringLiteral("000"));
        setText(h, QStringLiteral("标定累计充电电量整数编辑框"), QStringLiteral("0"));
        setText(h, QStringLiteral("标定累计充电电量浮点编辑框"), QStringLiteral("0.0"));
        setText(h, QStringLiteral("标定累计放电电量整数编辑框"), QStringLiteral("0"));
        setText(h, QStringLiteral("标定累计放电电量浮点编辑框"), QStringLiteral("0.0"));
    };
    // What counts is the number of characters, not their kind: full-width digits and letters must
    // be accepted too. numeric is therefore false for these boxes, and malformed then makes sure
    // that such a text still leaves as plain hexadecimal words.
    const QList<QPair<QString, bool>> threeCharacters = {{QStringLiteral("123"), true},
                                                         {QStringLiteral("12"), false},
                                                         {QStringLiteral("1234"), false},
                                                         {QStringLiteral("１２３"), true},
                                                         {QStringLiteral("abc"), true}};
    // An empty box is the one certain refusal. The last value, 4294967295, is the largest unsigned
    // 32-bit number and must still fit into a request.
    const QList<QPair<QString, bool>> notEmpty = {
        {QString(), false}, {QStringLiteral("1"), true}, {QStringLiteral("4294967295"), true}};
    for (const char16_t *box : {u"编号1至3位编辑框", u"编号4至6位编辑框", u"编号7至9位编辑框"})
        out.push_back({q(box),
                       {q(box)},
                       QStringLiteral("标定BMC编号按钮"),
                       Shape::CanRequest,
                       QStringLiteral("09A13000"),
                       {},
                       {},
                       false,
                       false,
                       factoryBaseline,
                       threeCharacters});
    out.push_back({QStringLiteral("working time"),
                   {QStringLiteral("标定累计工作时间编辑框")},
                   QStringLiteral("标定累计工作时间按钮"),
                   Shape::CanRequest,
                   QStringLiteral("09A13002"),
                   {},
                   {},
                   false,
                   false,
                   factoryBaseline,
                   notEmpty});
    // The whole and the decimal part share one button and one identifier. The preparation fills
    // both, so each is tried beside a valid partner.
    for (const char16_t *box : {u"标定累计充电电量整数编辑框", u"标定累计充电电量浮点编辑框"})
        out.push_back({q(box),
                       {q(box)},
                       QStringLiteral("标定累计充电电量按钮"),
                       Shape::CanRequest,
                       QStringLiteral("09A13004"),
                       {},
                       {},
                       false,
                       false,
                       factoryBaseline,
                       notEmpty});
    for (const char16_t *box : {u"标定累计放电电量整数编辑框", u"标定累计放电电量浮点编辑框"})
        out.push_back({q(box),
                       {q(box)},
                       QStringLiteral("标定累计放电电量按钮"),
                       Shape::CanRequest,
                       QStringLiteral("09A13006"),
                       {},
                       {},
                       false,
                       false,
                       factoryBaseline,
                       notEmpty});
    return out;
}

// Lines that each end with CR LF; false when anything is left over.
bool splitLines(const QByteArray &bytes, QList<QByteArray> *lines) {
    // Walks from one CR LF to the next: for "a", CR, LF, "b" the first three bytes are appended,
    // from becomes 3, and the missing end after "b" gives false. Whole lines found before that
    // stay in the list. Empty input gives true with no lines, which is why malformed asks for
    // emptiness separately.
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf("\r\n", from);
        if (end < 0)
            return false;
        lines->append(bytes.mid(from, end + 2 - from));
        from = end + 2;
    }
    return true;
}

// The first captured word is the identifier and the second is d1, the word that begins with the
// sub-code. The anchors make a line with one field too many or too few fail, and small letters
// fail as well.
const QRegularExpression
    kCanLine(QStringLiteral("^T,[0-9A-F]{8},6,([0-9A-F]{8}),([0-9A-F]{8}),[0-9A-F]{8},\r\n$"));
// No captured words here: for a password change the shape of the line is checked, but not its
// identifier or content.
const QRegularExpression
    kPasswordLine(QStringLiteral("^T,[0-9A-F]{8},E,[0-9A-F]{8},[0-9A-F]{8},[0-9A-F]{8},\r\n$"));

// Empty when every line is well-formed for the entry, else why not.
QString malformed(const Entry &e, const QByteArray &sent) {
    // An accepted click that sent nothing is reported too, since an empty list counts as
    // malformed. The percent encoding makes stray control bytes visible in the message and leaves
    // blanks and commas readable.
    QList<QByteArray> lines;
    if (!splitLines(sent, &lines) || lines.isEmpty())
        return QStringLiteral("not whole lines: ") + QString::fromLatin1(sent.toPercentEncoding(" ,"));
    for (const QByteArray &line : lines) {
        // Latin-1 maps each byte to one character, so a byte outside ASCII stays visible to the
        // pattern and makes it fail.
        const QString text = QString::fromLatin1(line);
        const QRegularExpressionMatch m =
            (e.shape == Shape::CanRequest ? kCanLine : kPasswordLine).match(text);
        if (!m.hasMatch())
            return QStringLiteral("malformed: ") + QString::fromLatin1(line.toPercentEncoding(" ,"));
        // An entry without a prefix passes here with any identifier, because a string always
        // starts with the empty string; the same holds for the sub-code below.
        if (e.shape == Shape::CanRequest && !m.captured(1).startsWith(e.idPrefix))
            return QStringLiteral("wrong identifier: ") + text;
        if (e.shape == Shape::CanRequest && !m.captured(2).startsWith(e.subCode))
            return QStringLiteral("wrong sub-code: ") + text;
    }
    return {};
}

// Counts over all test functions that raise it, not per function; cleanupTestCase prints the sum.
int attempts = 0;

} // namespace

// editBoxes and combosWithoutSelection share the one window in h_, whose link runs throughout, so
// each of them has to reset what an earlier row may have left behind. Tests about starting up or
// loading files build a Harness of their own instead.
class TestBadInput : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> h_;
    // The entry column of editBoxes is an index into this list.
    std::vector<Entry> entries_;

private slots:
    void initTestCase() {
        entries_ = entries();
        // The first argument is the content of the settings file, the second that of the factory
        // file. Without a factory prefix the button pressed below would be hidden.
        h_ = std::make_unique<Harness>(QByteArray(), QByteArray("09A130"));
        h_->startTcp(1);
        QVERIFY(h_->link().isLinkRunning());
        // The factory entries look up their boxes by name under the main window, so the factory
        // window has to be open before the first row runs.
        h_->click(QStringLiteral("打开出厂标定功能按钮"));
        QVERIFY(ui::maybeChild<QWidget>(h_->window.get(), QStringLiteral("出厂参数标定")));
        for (const Entry &e : entries_)
            QVERIFY2(!e.idPrefix.startsWith(u'u'),
                     qPrintable(e.button + QStringLiteral(" has no identifier")));
    }
    void cleanupTestCase() {
        qInfo("bad inputs tried: %d", attempts);
        // Destroys the window while the application object still exists, which Qt requires of
        // widgets.
        h_.reset();
    }

    // Crosses each entry with each bad text, then adds the bounds of the entry as rows with an
    // exact verdict. The expectation travels as an int and is cast back in editBoxes.
    void editBoxes_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expect");
        // A fresh list, not entries_, but equal to it in content and order, so the index i fits
        // both.
        const std::vector<Entry> all = entries();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Entry &e = all[i];
            for (const BadText &b : badTexts()) {
                // For resistor RA the text 1,5 gives Refused, while 0 gives Either here and is
                // pinned to Sent by its bound. For the password boxes, which are not numeric, each
                // shared text gives Either.
                const Expect x = e.inert                  ? Expect::Nothing
                                 : e.numeric && b.numeric ? Expect::Refused
                                                          : Expect::Either;
                QTest::addRow("%s: %s", qPrintable(e.name), b.label) << int(i) << b.text << int(x);
            }
            // The row's name alone is cut to 12 characters; the whole text is tested.
            for (const auto &[text, ok] : e.bounds)
                QTest::addRow("%s: bound %s", qPrintable(e.name), qPrintable(text.left(12)))
                    << int(i) << text << int(ok ? Expect::Sent : Expect::Refused);
        }
    }
    // Prepares the boxes, clicks once and judges two things: the error flag and the bytes sent.
    // Each row has to end in exactly one of two states, refused with silence or accepted with
    // well-formed lines; the expectation then says which of them is allowed.
    void editBoxes() {
        QFETCH(int, entry);
        QFETCH(QString, text);
        QFETCH(int, expect);
        const Entry &e = entries_[static_cast<std::size_t>(entry)];
        Harness &h = *h_;
        QVERIFY(h.link().isLinkRunning());
        // A row for the specified address leaves this box ticked, and the tick would change what
        // later rows send. It is cleared before the preparation, which may tick it again.
        h.get<QCheckBox>(QStringLiteral("指定BIC地址选择框"))->setChecked(false);
        if (e.prepare)
            e.prepare(h);
        // Written after the preparation, whose valid value for the same box would otherwise
        // replace the text under test.
        for (const QString &edit : e.edits)
            setText(h, edit, text);
        // Read after the boxes are filled and before the click, so that a difference later on can
        // come from the click alone.
        const QString displayBefore = e.display.isEmpty() ? QString() : h.get<QLabel>(e.display)->text();
        // Drops what was sent so far and lowers the flag, which stays up from an earlier refusal
        // otherwise; both readings below then belong to this click.
        h.tcp->take();
        h.state().errorFlag = false;
        ++attempts;

        h.get<QPushButton>(e.button)->click();

        // Taken straight after the click. No event loop runs in between here, so requests sent by
        // a timer cannot mix with the answer to the click.
        const QByteArray sent = h.tcp->take();
        const bool refused = h.state().errorFlag;
        const QString shown = QString::fromLatin1(sent.left(200));
        switch (static_cast<Expect>(expect)) {
        case Expect::Nothing:
            // Returns at once, because the checks further down would take the missing line for a
            // fault.
            QVERIFY2(!refused && sent.isEmpty(), qPrintable(shown));
            return;
        case Expect::Refused:
            QVERIFY2(refused, qPrintable(QStringLiteral("accepted: ") + shown));
            break;
        case Expect::Sent:
            QVERIFY2(!refused, "refused");
            break;
        // Both outcomes are allowed; the checks after the switch still apply to whichever came.
        case Expect::Either:
            break;
        }
        // A refusal must have no side effect: nothing on the link, and the label still shows the
        // last known value instead of the refused one.
        if (refused) {
            QVERIFY2(sent.isEmpty(), qPrintable(QStringLiteral("refused but sent: ") + shown));
            if (!e.display.isEmpty())
                QCOMPARE(h.get<QLabel>(e.display)->text(), displayBefore);
            return;
        }
        // Reached by accepted texts alone. An accepted text that led to no line at all fails here
        // too.
        const QString why = malformed(e, sent);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // A combo box with no item selected is refused.
    void combosWithoutSelection_data() {
        // Takes the rows that addParamRows leaves out. They come from the tables listed here, so a
        // combo box added to some other table needs that table in this list.
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("button");
        for (const auto &rows : {params::batteryTypeRows(), params::signalRows(), params::gbtBasicRows(),
                                 params::gbtAdjustRows(), params::temperatureRows(), params::packRows()})
            for (const params::ParamRow &r : rows)
                if (r.entry().items && r.saveButton)
                    QTest::newRow(qPrintable(q(r.input))) << q(r.input) << q(r.saveButton);
    }
    void combosWithoutSelection() {
        QFETCH(QString, combo);
        QFETCH(QString, button);
        Harness &h = *h_;
        auto *c = h.get<QComboBox>(combo);
        // In Qt, index -1 means that no item is selected.
        c->setCurrentIndex(-1);
        h.tcp->take();
        h.state().errorFlag = false;
        ++attempts;
        h.get<QPushButton>(button)->click();
        // Both halves are needed: the flag shows that the user is told, the empty link that no
        // default item was sent in place of the missing one.
        QVERIFY(h.state().errorFlag);
        QVERIFY(h.tcp->take().isEmpty());
        // The window is shared with the other rows and tests, so the box is left with an item
        // selected.
        c->setCurrentIndex(0);
    }

    // The BMC number is checked before a TCP start; a refusal opens nothing.
    void bmcNumberAtStart_data() {
        // The number is judged by its value, not by its length: 0100000000 has ten characters and
        // passes as 100000000, while 99999999 is one below the range and 1000000000 one above it.
        // The shared texts are all refused, the numbers among them because they lie outside this
        // range.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        QTest::newRow("lowest") << QStringLiteral("100000000") << true;
        QTest::newRow("highest") << QStringLiteral("999999999") << true;
        QTest::newRow("leading zero") << QStringLiteral("0100000000") << true;
        QTest::newRow("eight digits") << QStringLiteral("99999999") << false;
        QTest::newRow("ten digits") << QStringLiteral("1000000000") << false;
        QTest::newRow("negative") << QStringLiteral("-100000000") << false;
        for (const BadText &b : badTexts())
            QTest::newRow(b.label) << b.text << false;
    }
    void bmcNumberAtStart() {
        QFETCH(QString, text);
        QFETCH(bool, opens);
        Harness h;
        // Everything except the BMC number is valid, so nothing else can stop the start.
        h.get<QRadioButton>(QStringLiteral("网络通信单选框"))->setChecked(true);
        h.get<QComboBox>(QStringLiteral("网络模式选择框"))->setCurrentIndex(1);
        h.get<QLineEdit>(QStringLiteral("服务器地址编辑框"))->setText(QStringLiteral("127.0.0.1"));
        h.get<QLineEdit>(QStringLiteral("服务器端口编辑框"))->setText(QStringLiteral("8000"));
        h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(text);
        ++attempts;
        // Has to exist before the click: a refusal opens a modal box, which would hold the test
        // until something closed it.
        test::MessageBoxCatcher box;
        h.click(QStringLiteral("通信按钮"));
        // One open for an accepted number and none for a refused one. The message box goes the
        // other way: its text stays empty exactly when the link opens.
        QCOMPARE(h.tcp->opens, opens ? 1 : 0);
        QCOMPARE(h.link().isLinkRunning(), opens);
        QCOMPARE(box.text.isEmpty(), opens);
        if (opens) {
            // The tick is called by hand, so the first request is there at once and the test need
            // not wait for a timer.
            h.link().pollTick();
            const QByteArray sent = h.tcp->take();
            // The second field is the BMC number as eight hexadecimal digits: 999999999 becomes
            // 3B9AC9FF, and 0100000000 becomes 05F5E100 because the leading zero vanishes in
            // toUInt.
            const QString expected =
                QStringLiteral("T,%1,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n")
                    .arg(h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->text().toUInt(), 8, 16,
                         QChar(u'0'))
                    .toUpper();
            QCOMPARE(QString::fromLatin1(sent), expected);
        }
    }

    // Whatever the file holds, start-up finishes and the boxes hold what the
    // loading rule gives; a start writes a file that loads back the same.
    void settingsFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("sealedPassword"); // the password of an intact sealed field
        // The constant seed gives the same 4096 bytes on each run, so a failure can be repeated.
        QByteArray binary(4096, '\0');
        QRandomGenerator rng(7);
        for (char &c : binary)
            c = static_cast<char>(rng.bounded(256));
        QTest::newRow("empty") << QByteArray("") << QString();
        QTest::newRow("binary") << binary << QString();
        // The length is passed explicitly, as a constructor that looks for the terminating zero
        // would stop after host.
        static const char nuls[] = "host\0name,80\0,pw,1,1,1,1,1,";
        QTest::newRow("nul bytes") << QByteArray(nuls, sizeof nuls - 1) << QString();
        QTest::newRow("cut in field 2") << QByteArray("127.0.0.1,80") << QString();
        QTest::newRow("cut after field 6") << QByteArray("127.0.0.1,8000,pw,100000000,1,3,") << QString();
        // The largest file read: exactly 1 MiB.
        const QByteArray tail(",8000,pw,100000000,1,3,1,1,");
        // The address fills whatever the tail leaves free, so the sizes add up to exactly 1048576
        // bytes.
        QTest::newRow("1 MB address") << QByteArray((1 << 20) - tail.size(), 'h') + tail << QString();
        QTest::newRow("1 MB of commas") << QByteArray(1 << 20, ',') << QString();
        QTest::newRow("commas in fields") << QByteArray("ho,st,80,00,p,w,1,0,0,1,") << QString();
        QTest::newRow("line ends") << QByteArray("host\r\n,8000\n,pw\r,1\n,1,2,1,1,\r\n") << QString();
        // Both item numbers are out of range, so neither combo box has a selection; the x in the
        // eighth field is not 0, so the serial choice is off.
        QTest::newRow("huge items") << QByteArray("h,1,p,1,1,99999999999999999999,-99999999999,x,")
                                    << QString();
        QTest::newRow("blank items") << QByteArray("h,1,p,1, 1, 3, 1, 1,") << QString();
        QTest::newRow("UTF-8 text") << QByteArray("服务器,８０,密码,１２３,中,１,１,１,") << QString();
        // In the sealed rows the file column is no file content but an order to settingsFile:
        // empty keeps the sealed field whole, cut shortens it and flip changes one character. The
        // real content needs a key that does not exist until the row runs.
        QTest::newRow("sealed") << QByteArray() << QStringLiteral("secret");
        QTest::newRow("sealed, cut") << QByteArray("cut") << QStringLiteral("secret");
        QTest::newRow("sealed, flipped") << QByteArray("flip") << QStringLiteral("secret");
        QTest::newRow("prefix only") << QByteArray("h,1,enc1:,1,1,1,1,1,") << QString();
        QTest::newRow("prefix and junk") << QByteArray("h,1,enc1:%%%%,1,1,1,1,1,") << QString();
    }
    // Works out independently what each box must hold after loading, compares, then saves and
    // loads a second time. The key directory is new for each row and is shared by the vault and
    // both windows; with different keys the sealed password could not be read back.
    void settingsFile() {
        QFETCH(QByteArray, file);
        QFETCH(QString, sealedPassword);
        QTemporaryDir keys;
        const QString keyDir = keys.filePath(QStringLiteral("key"));
        QString expectedPassword;
        bool passwordKnown = false;
        if (!sealedPassword.isEmpty()) {
            const QByteArray sealed = app::PasswordVault(keyDir).protect(sealedPassword).toLatin1();
            QVERIFY(sealed.startsWith("enc1:"));
            // Cutting drops the last five characters. Flipping turns an A into a B and anything
            // else into an A, so the character is certain to change.
            QByteArray field = sealed;
            if (file == "cut")
                field.chop(5);
            if (file == "flip")
                field[field.size() - 3] = field[field.size() - 3] == 'A' ? 'B' : 'A';
            passwordKnown = true;
            // A damaged field must give an empty password, neither the old one nor the sealed
            // text. This is decided before file is overwritten with the assembled line.
            expectedPassword = field == sealed ? sealedPassword : QString();
            file = "127.0.0.1,8000," + field + ",100000000,1,0,1,1,";
        }
        ++attempts;
        Harness h(file, QByteArray(), keyDir);

        // The loading rule: the text, thirteen "0" fields appended, split at commas.
        QStringList f = (QString::fromUtf8(file) + QStringLiteral(",0,0,0,0,0,0,0,0,0,0,0,0,0,")).split(u',');
        // Leading blanks, a sign, digits; far too many digits is far out of range.
        const auto number = [](const QString &t) -> qlonglong {
            // Without the Unicode option \d matches ASCII digits alone, so a full-width １ counts
            // as no number and gives 0, which selects the first item.
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^\\s*([+-]?)(\\d+)")).match(t);
            if (!m.hasMatch())
                return 0;
            // toLongLong returns 0 on overflow, which would pass for the first item. More than 12
            // digits therefore become a value far outside each range used below; 12 digits or
            // fewer fit easily.
            const qlonglong v = m.captured(2).size() > 12 ? 1'000'000'000'000LL : m.captured(2).toLongLong();
            return m.captured(1) == u'-' ? -v : v;
        };
        // A line edit holds at most maxLength characters.
        auto *address = h.get<QLineEdit>(QStringLiteral("服务器地址编辑框"));
        QCOMPARE(address->text(), f[0].left(address->maxLength()));
        QCOMPARE(h.get<QLineEdit>(QStringLiteral("服务器端口编辑框"))->text(), f[1]);
        const QString password = h.get<QLineEdit>(QStringLiteral("远程密码编辑框"))->text();
        // Three cases: a field sealed by this test, a field that carries the prefix but cannot be
        // opened, which gives an empty box, and plain text, which is taken as it stands.
        if (passwordKnown)
            QCOMPARE(password, expectedPassword);
        else if (f[2].startsWith(QStringLiteral("enc1:")))
            QCOMPARE(password, QString());
        else
            QCOMPARE(password, f[2]);
        QCOMPARE(h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->text(), f[3]);
        // The whole field must be 0 to switch this choice off; an empty field or any other text
        // leaves it on.
        QCOMPARE(h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->isChecked(), f[4] != u'0');
        // Items 0 to 32 are accepted; outside that range nothing is selected. A file that ends
        // after its sixth field keeps its 3 here, and the empty seventh field then counts as 0.
        const qlonglong serialItem = number(f[5]);
        QCOMPARE(h.get<QComboBox>(QStringLiteral("串口号选择框"))->currentIndex(),
                 serialItem >= 0 && serialItem <= 32 ? int(serialItem) : -1);
        const qlonglong modeItem = number(f[6]);
        QCOMPARE(h.get<QComboBox>(QStringLiteral("网络模式选择框"))->currentIndex(),
                 modeItem >= 0 && modeItem <= 1 ? int(modeItem) : -1);
        // The test runs the other way from the language choice: exactly 0 switches serial on,
        // anything else switches it off.
        QCOMPARE(h.get<QRadioButton>(QStringLiteral("串口通信单选框"))->isChecked(), f[7] == u'0');

        // A serial start saves the boxes; the file loads back into the same
        // boxes, line ends dropped (the sealed password keeps them).
        const QStringList boxes = {QStringLiteral("服务器地址编辑框"), QStringLiteral("服务器端口编辑框"),
                                   QStringLiteral("远程密码编辑框"), QStringLiteral("BMC编号编辑框")};
        // Holds what the boxes should show after the second loading. It is taken from the boxes
        // and not from the file, so a shortened address is compared in its shortened form.
        QStringList before;
        for (const QString &b : boxes) {
            QString text = h.get<QLineEdit>(b)->text();
            if (!b.startsWith(QStringLiteral("远程密码")))
                text.remove(u'\r').remove(u'\n');
            before << text;
        }
        h.startSerial();
        QVERIFY(h.link().isLinkRunning());
        const QByteArray saved = h.readFile(QStringLiteral("bms_user.txt"));
        // The settings are one line: an end of line left over from the address or the port would
        // split it.
        QVERIFY(!saved.contains('\n') && !saved.contains('\r'));
        Harness again(saved, QByteArray(), keyDir);
        for (int i = 0; i < boxes.size(); ++i)
            QCOMPARE(again.get<QLineEdit>(boxes[i])->text(), before[i]);
    }

    // A comma typed into the address box must not shift the fields behind it:
    // the stored password and the BMC number would be lost.
    void commaInAddressBoxSurvivesSaving() {
        QTemporaryDir keys;
        const QString keyDir = keys.filePath(QStringLiteral("key"));
        Harness h(QByteArray("a,8000,pw,100000000,1,2,1,0,"), QByteArray(), keyDir);
        // Written as it stands, this text would turn into two fields: backup would load as the
        // port, 8000 as the password and pw as the BMC number.
        h.get<QLineEdit>(QStringLiteral("服务器地址编辑框"))->setText(QStringLiteral("host,backup"));
        h.startSerial();
        QVERIFY(h.link().isLinkRunning());
        Harness again(h.readFile(QStringLiteral("bms_user.txt")), QByteArray(), keyDir);
        // Checks the fields behind the address. What becomes of the comma in the address itself is
        // left open here.
        QCOMPARE(again.get<QLineEdit>(QStringLiteral("远程密码编辑框"))->text(), QStringLiteral("pw"));
        QCOMPARE(again.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->text(), QStringLiteral("100000000"));
        QCOMPARE(again.get<QLineEdit>(QStringLiteral("服务器端口编辑框"))->text(), QStringLiteral("8000"));
    }

    // The factory file's text without the white space around it is the
    // prefix; the window's requests carry it and each line stays one line.
    void factoryFile_data() {
        // The rows made of blanks or line ends trim to nothing and must behave like the empty
        // file. A blank in the middle stays part of the prefix.
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("plain") << QByteArray("09A130");
        QTest::newRow("line end") << QByteArray("09A130\n");
        QTest::newRow("CR LF") << QByteArray("09A130\r\n");
        QTest::newRow("blanks around") << QByteArray(" 09A130 ");
        QTest::newRow("blank inside") << QByteArray("09A 130");
        QTest::newRow("only a line end") << QByteArray("\n");
        QTest::newRow("only blanks") << QByteArray("   ");
        QTest::newRow("lower case") << QByteArray("09a130");
        QTest::newRow("1000 characters") << QByteArray(1000, '9');
        QTest::newRow("empty") << QByteArray("");
    }
    void factoryFile() {
        QFETCH(QByteArray, file);
        ++attempts;
        Harness h(QByteArray(), file);
        const QString prefix = QString::fromUtf8(file).trimmed();
        QCOMPARE(h.window->factoryIdPrefix(), prefix);
        const bool shown = !prefix.isEmpty();
        // isHidden tells the button's own state, whether or not the main window is on the screen.
        QCOMPARE(!h.get<QPushButton>(QStringLiteral("打开出厂标定功能按钮"))->isHidden(), shown);
        QCOMPARE(!h.get<QPushButton>(QStringLiteral("BIC校准按钮"))->isHidden(), shown);
        if (!shown)
            return;
        h.startTcp(1);
        h.click(QStringLiteral("打开出厂标定功能按钮"));
        // Drops what the start and the opening of the window sent, so that the first comparison
        // sees one request.
        h.tcp->take();
        // No box is filled in before the clicks, so the words show what a newly opened factory
        // window holds: 05F5E100 is 100000000 in hexadecimal, the others are zero.
        const struct {
            const char16_t *button;
            const char *suffix;
            QByteArray words;
        } rows[] = {
            {u"标定BMC编号按钮", "00", "05F5E100,FFFFFFFF"},
            {u"标定累计工作时间按钮", "02", "00000000,FFFFFFFF"},
            {u"标定累计充电电量按钮", "04", "00000000,00000000"},
            {u"标定累计放电电量按钮", "06", "00000000,00000000"},
        };
        for (const auto &r : rows) {
            h.get<QPushButton>(q(r.button))->click();
            // The whole output is compared, so a second line or a stray line end from the file
            // would fail. For the prefix 09A 130 the first line is T,05F5E100,6,09A
            // 13000,05F5E100,FFFFFFFF, and the line end; a prefix of 1000 characters goes through
            // uncut.
            QCOMPARE(h.tcp->take(), "T,05F5E100,6," + prefix.toUtf8() + r.suffix + "," + r.words + ",\r\n");
        }
    }

    // Recordings opened in the plot window: a file it cannot use is refused
    // with its reason and the window keeps what it showed; damaged rows are
    // passed over and the rest is shown.
    void recordingFiles_data() {
        QTest::addColumn<QByteArray>("file"); // null: no file at all
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("skipped");
        using plots::ReadError;
        const QByteArray header =
            "time (ISO 8601 local),seconds since start (s),BMC number,pack voltage (V)\n";
        const QByteArray row = "2026-12-21T09:00:01.250+01:00,1.250,019,396.5\n";
        // A default QByteArray is null, while one built from an empty literal is empty but not
        // null. The test tells a missing file from an empty one by this difference.
        QTest::newRow("missing") << QByteArray() << int(ReadError::CannotOpen) << 0 << 0;
        QTest::newRow("empty") << QByteArray("") << int(ReadError::NoTimeColumn) << 0 << 0;
        QTest::newRow("only a byte-order mark and comments")
            << QByteArray("\xEF\xBB\xBF# a\n#b\n") << int(ReadError::NoTimeColumn) << 0 << 0;
        QTest::newRow("binary") << QByteArray("\x00\xFF\xFE\x01,\x80\n\x00\x00", 9)
                                << int(ReadError::NoTimeColumn) << 0 << 0;
        QTest::newRow("no time column") << QByteArray("pack voltage (V),current (A)\n396.5,1\n")
                                        << int(ReadError::NoTimeColumn) << 0 << 0;
        // The time column is there, so reading gets one step further than in the rows before and
        // fails because none of the other columns can be plotted.
        QTest::newRow("nothing to plot")
            << QByteArray("time,main relay,highest cell location\n2026-12-21T09:00:01,ON,x\n")
            << int(ReadError::NoSeriesColumn) << 0 << 0;
        QTest::newRow("header only") << header << int(ReadError::NoRows) << 0 << 0;
        // Rows passed over are counted even when the file is refused as a whole: here both times
        // are unreadable, one of them empty.
        QTest::newRow("unreadable times") << header + "yesterday,1,019,396.5\n,2,019,397\n"
                                          << int(ReadError::NoRows) << 0 << 2;
        QTest::newRow("no numbers") << header + "2026-12-21T09:00:01,1,019,n/a\n"
                                    << int(ReadError::NoRows) << 0 << 1;
        // Kept are the good row, the quoted one with two fields too many and the good row again,
        // although its time goes backwards: 3. Skipped are the row that ends before the voltage,
        // the garbage, NaN and 1e999, which is too large for a double: 4.
        QTest::newRow("damaged rows among good ones")
            << header + row + "2026-12-21T09:00:02,2,019\n" + "garbage\n" +
                   "\"2026-12-21T09:00:03\",3,019,\"397\",x,y\n" + "2026-12-21T09:00:04,4,019,NaN\n" +
                   "2026-12-21T09:00:05,5,019,1e999\n" + row
            << int(ReadError::None) << 3 << 4;
        QTest::newRow("semicolons") << QByteArray("time;pack voltage (V)\n2026-12-21T09:00:01;396.5\n")
                                    << int(ReadError::None) << 1 << 0;
    }
    void recordingFiles() {
        QFETCH(QByteArray, file);
        QFETCH(int, error);
        QFETCH(int, rows);
        QFETCH(int, skipped);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bms-20261221-090000-pack.csv"));
        // The inner block closes the file, and so writes it out, before the window reads it.
        if (!file.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        // One live value gives the window something to lose: after a refusal the history must
        // still hold exactly this one. The history is declared before the window and so is
        // destroyed after it.
        plots::History live;
        live.append(plots::Series::PackVoltage, 1.0e12, 400);
        plots::PlotWindow w(nullptr, live);
        const plots::ReadResult r = w.openRecording(path);
        QCOMPARE(int(r.error), error);
        QCOMPARE(r.rows, rows);
        QCOMPARE(r.skipped, skipped);
        QCOMPARE(w.showingRecording(), error == int(plots::ReadError::None));
        const QString status = ui::child<QLabel>(&w, QStringLiteral("plotStatusLabel"))->text();
        if (error != int(plots::ReadError::None)) {
            QCOMPARE(status, plots::readErrorText(plots::ReadError(error), false));
            QCOMPARE(w.history().size(plots::Series::PackVoltage), std::size_t{1});
        } else {
            // Each row counted as read must have given one voltage value, and the live value must
            // be gone from view.
            QCOMPARE(w.history().size(plots::Series::PackVoltage), std::size_t(rows));
        }
    }
};

// Creates the QApplication that the widgets need and runs the private slots; the moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestBadInput)
#include "test_bad_input.moc"
