// The panel from the keyboard and from assistive tools: the hold key on a
// focused arrow, Enter and the accessible actions of the arrows, the focus
// that a click leaves alone, the tab order and the menu bar's keys.
#include "support/mouse_panel.h"

#include <QAccessible>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

#include <algorithm>

using namespace zephra;
using zephra::test::Bytes;
using zephra::test::MousePanel;

namespace {

struct Arrow
{
    const char *control;
    const char *name;
    int repeat, doubleClick;
};

const Arrow ARROWS[] = {
    {"GRAT_UP_COM", "GRAT up", 100, 104},      {"GRAT_DWN_COM", "GRAT down", 102, 104},
    {"CUR_LEFT_COM", "CURSOR left", 132, 134}, {"CUR_RIGHT_COM", "CURSOR right", 130, 134},
    {"SHIFTUP_COM", "SHIFT up", 110, 114},     {"SHIFTDWN_COM", "SHIFT down", 112, 114},
    {"PHASE_CCW_COM", "PHASE left", 120, 124}, {"PHASE_CW_COM", "PHASE right", 122, 124},
};

bool allAre(const Bytes &bytes, int code)
{
    return std::all_of(bytes.begin(), bytes.end(), [code](unsigned char b) { return b == code; });
}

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
    void holdKeyOnFocusedArrowRepeatsUntilReleased_data();
    void holdKeyOnFocusedArrowRepeatsUntilReleased();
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
};

void KeyboardTest::holdKeyOnFocusedArrowRepeatsUntilReleased_data()
{
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<int>("code");
    for (const Arrow &arrow : ARROWS)
        QTest::addRow("%s", arrow.name) << arrow.control << arrow.repeat;
}

void KeyboardTest::holdKeyOnFocusedArrowRepeatsUntilReleased()
{
    QFETCH(QString, arrow);
    QFETCH(int, code);
    const QByteArray control = arrow.toLatin1();

    MousePanel panel;
    panel.key(control)->setFocus(Qt::TabFocusReason);
    panel.whenBytes(5, [&] { panel.keyUp(); });
    panel.keyDown(); // returns once the loop has stopped

    const Bytes sent = panel.bytes();
    QVERIFY2(sent.size() >= 5, "the code goes out again and again");
    QVERIFY(allAre(sent, code));
    QCOMPARE(panel.bytes(), sent); // nothing after the release
    QVERIFY(!panel.key(control)->property("down").toBool());
    QCOMPARE(panel.focusName(), arrow);
    QVERIFY(panel.toolkit.boxes.empty());
}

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
    // A loop that outlives the focus: the user lets go, the test fails.
    panel.whenBytes(3, [&] {
        panel.keyDown(Qt::Key_Tab);
        panel.whenBytes(panel.received.size() + 20, [&] { panel.keyUp(); });
    });
    panel.keyDown();

    const Bytes sent = panel.bytes();
    QVERIFY(sent.size() >= 3 && sent.size() < 20);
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
        panel.whenBytes(panel.received.size() + 5, [&] { panel.release("SHIFTUP_COM"); });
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

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
