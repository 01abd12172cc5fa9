// The panel from the keyboard and from assistive tools: the hold key's
// auto-repeat and the focus moving away while it is held (the hold itself is
// in tst_arrows beside the mouse's), Enter and the accessible actions of the arrows, Enter on
// the push keys, the focus that a click leaves alone, the focus mark, the
// tab order, the menu bar's keys, and Escape and Enter in the panel's own
// windows.
#include "layout/contrast.h"
#include "support/arrows.h"
#include "support/mouse_panel.h"
#include "ui/layout/qt_colour.h"
#include "ui/panel/focus_mark.h"

#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QtTest>

#include <algorithm>

using namespace zephra;
using zephra::test::allAre;
using zephra::test::Arrow;
using zephra::test::ARROWS;
using zephra::test::Bytes;
using zephra::test::MousePanel;

namespace {

QAccessibleActionInterface *actionsOf(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->actionInterface() : nullptr;
}

const QString DOUBLE_CLICK = QStringLiteral("double-click");

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void autoRepeatOfTheHoldKeyIsNoNewPress();
    void holdKeyEndsWhenTheFocusMovesAway();
    void clickOnArrowLeavesTheFocusAlone_data();
    void clickOnArrowLeavesTheFocusAlone();
    void spaceOnFocusedKeyWhileArrowHeldByMouse();
    void onePressFromEnterOrAssistiveTool_data();
    void onePressFromEnterOrAssistiveTool();
    void accessibleDoubleClickSendsItsCodeAndBeeps_data();
    void accessibleDoubleClickSendsItsCodeAndBeeps();
    void tabWalksTheKeysInReadingOrder();
    void menuBarFromTheKeyboard();
    void enterClicksAPushKey_data();
    void enterClicksAPushKey();
    void f1ShowsTheKeysInTheHelpWindow();
    void escapeAndEnterInTheHelpWindow_data();
    void escapeAndEnterInTheHelpWindow();
    void escapeAndEnterInPortDevices_data();
    void escapeAndEnterInPortDevices();
    void focusMarkStandsOut_data();
    void focusMarkStandsOut();
};

// The platform repeats a held key as release-press pairs marked as repeats:
// the hold goes on through them and ends at the real release.
void KeyboardTest::autoRepeatOfTheHoldKeyIsNoNewPress()
{
    MousePanel panel;
    panel.key("SHIFTDWN_COM")->setFocus(Qt::TabFocusReason);
    size_t afterRepeats = 0;
    panel.whenBytes(3, [&] {
        for (int i = 0; i < 5; ++i)
            panel.keyAutoRepeat();
        afterRepeats = panel.received.size();
        panel.whenBytes(afterRepeats + 5, [&] { panel.keyUp(); });
    });
    panel.keyDown();
    QVERIFY(panel.waitHoldOver());

    const Bytes sent = panel.bytes();
    QVERIFY2(sent.size() >= afterRepeats + 5, "the hold went on after the repeats");
    QVERIFY(allAre(sent, 112));
    QCOMPARE(panel.bytes(), sent);
}

// A release that will arrive elsewhere: Tab to the next key while holding.
void KeyboardTest::holdKeyEndsWhenTheFocusMovesAway()
{
    MousePanel panel;
    panel.key("PHASE_CCW_COM")->setFocus(Qt::TabFocusReason);
    // A loop that outlives the focus: the user lets go, the test fails. The
    // margin leaves room for repetitions sent before the Tab and read late.
    bool letGo = false;
    panel.whenBytes(3, [&] {
        panel.keyDown(Qt::Key_Tab);
        panel.whenBytes(panel.received.size() + 200, [&] {
            letGo = true;
            panel.keyUp();
        });
    });
    panel.keyDown();
    QVERIFY(panel.waitHoldOver());

    const Bytes sent = panel.bytes();
    QVERIFY(!letGo);
    QVERIFY(sent.size() >= 3);
    QVERIFY(allAre(sent, 120));
    QCOMPARE(panel.focusName(), QStringLiteral("PHASE_CW_COM"));
    QVERIFY(!panel.key("PHASE_CCW_COM")->property("down").toBool());
}

void KeyboardTest::clickOnArrowLeavesTheFocusAlone_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("arrow");
    QTest::addRow("CHOP, then SHIFT up") << "CHOP_COM"
                                         << "SHIFTUP_COM";
    QTest::addRow("SIZE, then GRAT down") << "SIZE_COM"
                                          << "GRAT_DWN_COM";
    QTest::addRow("PHASE left, then PHASE right") << "PHASE_CCW_COM"
                                                  << "PHASE_CW_COM";
}

void KeyboardTest::clickOnArrowLeavesTheFocusAlone()
{
    QFETCH(QString, focused);
    QFETCH(QString, arrow);

    MousePanel panel;
    panel.key(focused.toLatin1())->setFocus(Qt::TabFocusReason);
    panel.whenBytes(2, [&] { panel.release(arrow.toLatin1()); });
    panel.press(arrow.toLatin1());
    QVERIFY(!panel.bytes().empty());
    QCOMPARE(panel.focusName(), focused);
}

// Clicked CHOP keeps the focus while SHIFT up is held with the mouse, so
// Space on it puts its code between two repetitions.
void KeyboardTest::spaceOnFocusedKeyWhileArrowHeldByMouse()
{
    MousePanel panel;
    panel.click("CHOP_COM");
    QCOMPARE(panel.bytes(1), (Bytes {15}));
    panel.received.clear();

    panel.whenBytes(3, [&] {
        panel.keyDown();
        panel.keyUp();
        panel.whenAfter(15, 4, [&] { panel.release("SHIFTUP_COM"); });
    });
    panel.press("SHIFTUP_COM");

    const Bytes sent = panel.bytes();
    QCOMPARE(std::count(sent.begin(), sent.end(), 15), 1L);
    const auto chop = std::find(sent.begin(), sent.end(), 15);
    QVERIFY(chop - sent.begin() >= 3);
    QVERIFY(sent.end() - chop - 1 >= 3);
    QCOMPARE(std::count(sent.begin(), sent.end(), 110), long(sent.size()) - 1);
}

void KeyboardTest::onePressFromEnterOrAssistiveTool_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("clicks"); // mouse clicks before
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<Bytes>("sent");
    for (const char *how : {"Enter", "press action"}) {
        for (const Arrow &arrow : ARROWS) {
            QTest::addRow("%s on %s", how, arrow.name)
                << how << QStringList {} << arrow.control
                << Bytes {static_cast<unsigned char>(arrow.repeat)};
        }
        QTest::addRow("%s: STORE, GRAT up", how)
            << how << QStringList {"STO_COM"} << "GRAT_UP_COM" << Bytes {72};
        QTest::addRow("%s: R'CALL, GRAT down", how)
            << how << QStringList {"RECALL_COM"} << "GRAT_DWN_COM" << Bytes {82};
        QTest::addRow("%s: STORE, SHIFT up, SIZE keeps STORE", how)
            << how << QStringList {"STO_COM"} << "SHIFTUP_COM" << Bytes {110, 72};
    }
}

// One press, one code, through the panel's rules; STORE and R'CALL are used
// up by the GRAT arrows as by a mouse press, and left alone by the others.
void KeyboardTest::onePressFromEnterOrAssistiveTool()
{
    QFETCH(QString, how);
    QFETCH(QStringList, clicks);
    QFETCH(QString, arrow);
    QFETCH(Bytes, sent);

    MousePanel panel;
    for (const QString &control : clicks)
        panel.click(control.toLatin1());
    QWidget *key = panel.key(arrow.toLatin1());
    if (how == "Enter") {
        key->setFocus(Qt::TabFocusReason);
        QTest::keyClick(panel.window(), Qt::Key_Return);
    } else {
        QAccessibleActionInterface *actions = actionsOf(key);
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
    }
    panel.click("SIZE_COM"); // shows whether a modifier is still armed
    Bytes expected = sent;
    if (expected.size() == 1)
        expected.push_back(62);
    QCOMPARE(panel.bytes(expected.size()), expected);
    QCOMPARE(panel.toolkit.beeps, 0);
    QVERIFY(!key->property("down").toBool());
}

void KeyboardTest::accessibleDoubleClickSendsItsCodeAndBeeps_data()
{
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<int>("code");
    for (const Arrow &arrow : ARROWS)
        QTest::addRow("%s", arrow.name) << arrow.control << arrow.doubleClick;
}

void KeyboardTest::accessibleDoubleClickSendsItsCodeAndBeeps()
{
    QFETCH(QString, arrow);
    QFETCH(int, code);

    MousePanel panel; // beep off: the double-click beeps all the same
    QAccessibleActionInterface *actions = actionsOf(panel.key(arrow.toLatin1()));
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(DOUBLE_CLICK));
    QVERIFY(!actions->localizedActionDescription(DOUBLE_CLICK).isEmpty());
    actions->doAction(DOUBLE_CLICK);
    QVERIFY(panel.settle());
    QCOMPARE(panel.bytes(1), (Bytes {static_cast<unsigned char>(code)}));
    QCOMPARE(panel.toolkit.events, (std::vector<std::string> {"beep"}));
}

void KeyboardTest::tabWalksTheKeysInReadingOrder()
{
    const QStringList order {// CONTROL
                             "INPUT_COM", "STO_COM", "CHOP_COM", "RECALL_COM",
                             // DISPLAY
                             "GRAT_UP_COM", "SIZE_COM", "TOP_BTM_COM", "WFM_VEC_COM",
                             "GRAT_DWN_COM", "MIX_COM", "CAL_COM", "EXT_REF_COM",
                             // WAVEFORM
                             "H_RANGE_COM", "FILTER_COM", "SHIFTUP_COM", "CUR_LEFT_COM",
                             "CUR_RIGHT_COM", "V_RANGE_COM", "VGAIN_COM", "SHIFTDWN_COM",
                             // VECTOR
                             "AUDIO_COM", "PGAIN_75_100_COM", "PGAIN_MAG_COM", "PALSW_COM",
                             "PHASE_CCW_COM", "PHASE_CW_COM"};
    QCOMPARE(order.size(), 26);

    MousePanel panel;
    panel.key("INPUT_COM")->setFocus(Qt::TabFocusReason);
    QStringList visited {panel.focusName()};
    for (int stop = 1; stop < order.size(); ++stop) {
        QTest::keyClick(panel.window(), Qt::Key_Tab);
        visited << panel.focusName();
    }
    QCOMPARE(visited, order);

    QTest::keyClick(panel.window(), Qt::Key_Tab); // round to the start
    QCOMPARE(panel.focusName(), order.front());
    QTest::keyClick(panel.window(), Qt::Key_Backtab);
    QCOMPARE(panel.focusName(), order.back());
    QVERIFY(panel.bytes().empty()); // walking sends nothing
}

void KeyboardTest::menuBarFromTheKeyboard()
{
    MousePanel panel;
    panel.writeFile("ZEPHRA.HLP", "THE SITE'S HELP\n");
    auto *menuBar = panel.form->menuBar();
    auto *options = panel.form->findChild<QMenu *>(QStringLiteral("OPTIONS"));
    QVERIFY(options);

    // The captions stay as they were: no mnemonic marks.
    QStringList captions;
    for (QAction *action : menuBar->actions())
        captions << action->text();
    QCOMPARE(captions, (QStringList {"HELP", "OPTIONS"}));

    QTest::keyClick(panel.window(), Qt::Key_O, Qt::AltModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), options);
    QTest::keyClick(options, Qt::Key_Escape);
    QTRY_VERIFY(!options->isVisible());

    panel.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(panel.form.get()));
    QTest::keyClick(panel.window(), Qt::Key_F10);
    QTRY_COMPARE(QApplication::activePopupWidget(), options);
    QTest::keyClick(options, Qt::Key_Escape);
    QTRY_VERIFY(!options->isVisible());

    panel.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(panel.form.get()));
    QTest::keyClick(panel.window(), Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(panel.form->helpForm() && panel.form->helpForm()->isVisible());
    panel.form->helpForm()->close();
    QVERIFY(panel.bytes().empty());
}

void KeyboardTest::enterClicksAPushKey_data()
{
    QTest::addColumn<QStringList>("keys"); // each focused, then Enter
    QTest::addColumn<Bytes>("sent");
    QTest::addRow("CHOP") << QStringList {"CHOP_COM"} << Bytes {15};
    QTest::addRow("STORE, then SIZE") << QStringList {"STO_COM", "SIZE_COM"} << Bytes {72};
    QTest::addRow("R'CALL, then TOP/BTM")
        << QStringList {"RECALL_COM", "TOP_BTM_COM"} << Bytes {83};
    QTest::addRow("EXT REF three times")
        << QStringList {"EXT_REF_COM", "EXT_REF_COM", "EXT_REF_COM"} << Bytes {90, 90, 91};
    QTest::addRow("PALSW") << QStringList {"PALSW_COM"} << Bytes {96};
}

// Enter on a focused push key clicks it as Space does, once per press: the
// key's auto-repeat while Enter is held sends nothing more.
void KeyboardTest::enterClicksAPushKey()
{
    QFETCH(QStringList, keys);
    QFETCH(Bytes, sent);
    MousePanel panel;
    for (const QString &key : keys) {
        panel.key(key.toLatin1())->setFocus(Qt::TabFocusReason);
        panel.keyDown(Qt::Key_Return);
        for (int i = 0; i < 3; ++i)
            panel.keyAutoRepeat(Qt::Key_Return);
        panel.keyUp(Qt::Key_Return);
    }
    QCOMPARE(panel.bytes(sent.size()), sent);
    QCOMPARE(panel.bytes(), sent); // nothing more
    QCOMPARE(panel.focusName(), keys.back());
}

// F1 in the help window shows the keys in place of the help text, and the
// help text again, exactly as loaded.
void KeyboardTest::f1ShowsTheKeysInTheHelpWindow()
{
    MousePanel panel;
    panel.writeFile("ZEPHRA.HLP", "THE SITE'S HELP\nSECOND LINE\n");
    QTest::keyClick(panel.window(), Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(panel.form->helpForm() && panel.form->helpForm()->isVisible());
    QWidget *help = panel.form->helpForm();
    auto *text = help->findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
    QVERIFY(text);
    const QString shown = text->toPlainText();
    QVERIFY(shown.contains(QLatin1String("SECOND LINE")));
    help->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(help));

    QTest::keyClick(help->windowHandle(), Qt::Key_F1);
    QVERIFY(text->toPlainText().startsWith(QLatin1String("KEYBOARD")));
    for (const char *key : {"Tab", "Space", "Enter", "Alt+H", "Alt+O", "F10", "Escape"})
        QVERIFY2(text->toPlainText().contains(QLatin1String(key)), key);
    QTest::keyClick(help->windowHandle(), Qt::Key_F1);
    QCOMPARE(text->toPlainText(), shown);
    QVERIFY(help->isVisible());
}

void KeyboardTest::escapeAndEnterInTheHelpWindow_data()
{
    QTest::addColumn<int>("key");
    QTest::addRow("Escape") << int(Qt::Key_Escape);
    QTest::addRow("Enter") << int(Qt::Key_Return);
    QTest::addRow("keypad Enter") << int(Qt::Key_Enter);
}

// Escape closes the help window, and so does Enter, its OK; the panel
// stays and sends nothing.
void KeyboardTest::escapeAndEnterInTheHelpWindow()
{
    QFETCH(int, key);
    MousePanel panel;
    panel.writeFile("ZEPHRA.HLP", "THE SITE'S HELP\n");
    QTest::keyClick(panel.window(), Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(panel.form->helpForm() && panel.form->helpForm()->isVisible());
    QWidget *help = panel.form->helpForm();
    help->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(help));
    QTest::keyClick(help->windowHandle(), Qt::Key(key));
    QTRY_VERIFY(!panel.form->helpForm() || !panel.form->helpForm()->isVisible());
    QVERIFY(panel.form->isVisible());
    QVERIFY(panel.bytes().empty());
}

void KeyboardTest::escapeAndEnterInPortDevices_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus"); // where the key is pressed
    QTest::addColumn<bool>("saved");
    QTest::addRow("Escape in a device field") << int(Qt::Key_Escape) << "COM2DEVICE" << false;
    QTest::addRow("Escape on OK") << int(Qt::Key_Escape) << "OK" << false;
    QTest::addRow("Enter in a device field") << int(Qt::Key_Return) << "COM2DEVICE" << true;
    QTest::addRow("keypad Enter in a device field") << int(Qt::Key_Enter) << "COM2DEVICE" << true;
    QTest::addRow("Enter on CANCEL") << int(Qt::Key_Return) << "CANCEL" << false;
}

// Escape closes PORT DEVICES... without saving; Enter is OK (or the focused
// button), which saves the port map.
void KeyboardTest::escapeAndEnterInPortDevices()
{
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(bool, saved);
    MousePanel panel;
    const std::string before = "COM1 = " + panel.pty.devicePath() + "\n";
    panel.writeFile("ports.conf", before);
    auto *devices = panel.form->findChild<QAction *>(QStringLiteral("PORTDEVCOM"));
    QVERIFY(devices);
    devices->trigger();
    QWidget *window = panel.form->portDevicesWindow();
    QVERIFY(window && window->isVisible());
    auto *choice = window->findChild<QComboBox *>(QStringLiteral("COM2DEVICE"));
    QVERIFY(choice);
    choice->setEditText(QStringLiteral("/dev/ttyUSB7"));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget *target = window->findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->windowHandle(), Qt::Key(key));
    QTRY_VERIFY(!panel.form->portDevicesWindow() || !panel.form->portDevicesWindow()->isVisible());

    QFile file(QString::fromStdString(panel.configDir() + "/ports.conf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    if (saved)
        QVERIFY2(now.contains("/dev/ttyUSB7"), now.constData());
    else
        QCOMPARE(now, QByteArray::fromStdString(before));
    QVERIFY(panel.bytes().empty());
}

void KeyboardTest::focusMarkStandsOut_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("dark");
    for (const char *key : {"CHOP_COM", "EXT_REF_COM", "SHIFTUP_COM", "PHASE_CW_COM"}) {
        QTest::addRow("%s, light", key) << key << false;
        QTest::addRow("%s, dark", key) << key << true;
    }
}

// The focus mark on a key, as drawn: its outer ring against the group's
// cyan around the key, its inner ring against the key's face, both at
// least 3:1; without the focus the key looks exactly as before it had it.
void KeyboardTest::focusMarkStandsOut()
{
    QFETCH(QString, key);
    QFETCH(bool, dark);
    const QPalette light = QApplication::palette();
    if (dark) {
        QPalette palette = light;
        palette.setColor(QPalette::Window, QColor(53, 53, 53));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Button, QColor(53, 53, 53));
        palette.setColor(QPalette::ButtonText, Qt::white);
        palette.setColor(QPalette::Base, QColor(25, 25, 25));
        palette.setColor(QPalette::Text, Qt::white);
        QApplication::setPalette(palette);
    }
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });

    MousePanel panel;
    QWidget *widget = panel.key(key.toLatin1());
    panel.key("INPUT_COM")->setFocus(Qt::TabFocusReason);
    const QImage unfocused = widget->grab().toImage();
    widget->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(widget->hasFocus());
    const QImage focused = widget->grab().toImage();
    panel.key("INPUT_COM")->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!widget->hasFocus());
    QCOMPARE(widget->grab().toImage(), unfocused);
    QVERIFY(focused != unfocused);

    const QColor around = widget->parentWidget()->palette().color(QPalette::Window);
    const QColor face = key.contains(QLatin1String("SHIFT")) || key.contains(QLatin1String("PHASE"))
        ? QColor(0xC0, 0xC0, 0xC0) // the arrow pictures' key
        : widget->palette().color(QPalette::Button);
    const qreal ratio = focused.devicePixelRatio();
    const auto at
        = [&](int x, int y) { return focused.pixelColor(int(x * ratio), int(y * ratio)); };
    const int middle = widget->height() / 2;
    const QColor outer = at(0, middle);
    const QColor inner = at(FOCUS_RING_WIDTH, middle);
    QVERIFY2(contrastRatio(rgbOf(outer), rgbOf(around)) >= FOCUS_MARK_CONTRAST,
             qPrintable(outer.name() + QLatin1String(" on ") + around.name()));
    QVERIFY2(contrastRatio(rgbOf(inner), rgbOf(face)) >= FOCUS_MARK_CONTRAST,
             qPrintable(inner.name() + QLatin1String(" on ") + face.name()));
    // The ring runs round the whole key.
    QCOMPARE(at(widget->width() - 1, middle), outer);
    QCOMPARE(at(widget->width() / 2, 0), outer);
    QCOMPARE(at(widget->width() / 2, widget->height() - 1), outer);
}

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
