#include "ui/panel/form1.h"

#include "discovery/port_discovery.h"
#include "line/line_settings.h"
#include "panel/arrow_rules.h"
#include "panel/key_rules.h"
#include "panel/send_command.h"
#include "panel/toolkit.h"
#include "resources/pictures.h"
#include "session/delivery_gate.h"
#include "settings/config_paths.h"
#include "ui/help/help_form.h"
#include "ui/help/help_text.h"
#include "ui/panel/arrow_button.h"
#include "ui/panel/hold_input.h"
#include "ui/panel/key_button.h"
#include "ui/panel/panel_look.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QWindow>

#include <cerrno>
#include <chrono>

namespace zephra {
namespace {

// How long commands wait for the line before the panel shows it: longer
// than a command on a serial port or a connected network port takes.
constexpr std::chrono::milliseconds LINE_WAIT_SHOWN_AFTER {250};

} // namespace

// The session's view of the window: boxes, beeps and reports through the
// toolkit, the state on the panel. The line's results come back on the
// window's thread through the event loop.
class Form1::View : public SessionView
{
public:
    explicit View(Form1 &form)
        : form_(form)
    { }

    void changed() override { form_.showState(); }
    void box(const std::string &message, const std::string &title,
             const std::string &details) override
    {
        form_.toolkit_.messageBox(message, title, details);
    }
    void beep() override { form_.toolkit_.beep(); }
    void report(const std::string &lines) override { form_.toolkit_.report(lines); }
    void wake() override
    {
        if (gate_.post())
            postDelivery();
    }
    void holdTicking(bool ticking)
    {
        if (gate_.holdTicking(ticking))
            postDelivery();
    }

private:
    void postDelivery()
    {
        QMetaObject::invokeMethod(
            &form_,
            [this] {
                gate_.delivering();
                form_.deliverLine();
            },
            Qt::QueuedConnection);
    }

    Form1 &form_;
    DeliveryGate gate_;
};

Form1::Form1(Toolkit &toolkit, std::string configDir, MSComm::Options commOptions, QWidget *parent)
    : QMainWindow(parent)
    , toolkit_(toolkit)
    , configDir_(std::move(configDir))
    , view_(std::make_unique<View>(*this))
    , holdInput_(std::make_unique<HoldInputWatch>())
{
    SessionConfig config;
    config.configDir = configDir_;
    config.commOptions = std::move(commOptions);
    session_ = std::make_unique<Session>(*view_, std::move(config));
    holdTimer_.setSingleShot(true);
    holdTimer_.setTimerType(Qt::PreciseTimer);
    connect(&holdTimer_, &QTimer::timeout, this, &Form1::holdTimer_Timer);
    lineWaitTimer_.setSingleShot(true);
    connect(&lineWaitTimer_, &QTimer::timeout, this,
            [this] { showLineWait(session_->snapshot().busy); });
    lineQuiet_.start();

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ORBECK ZEPHRA"));
    setWindowIcon(monitorIcon());
    setFont(panelFont());
    buildPanel();
    buildMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(px(FORM_RECT.left), px(FORM_RECT.top));
}

Form1::~Form1()
{
    session_.reset(); // its line thread ends before the window goes
}

void Form1::buildPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setFixedSize(px(FORM_RECT.width), px(FORM_RECT.height));
    fill(panel, PANEL_TEAL);
    setCentralWidget(panel);

    for (const Frame &frame : frames()) {
        auto *box = new QGroupBox(QString::fromUtf8(frame.caption), panel);
        box->setObjectName(QString::fromUtf8(frame.control));
        box->setGeometry(pixels(frame.rect));
        fill(box, GROUP_CYAN);
        groups_[static_cast<size_t>(frame.group)] = box;
    }
    for (const PushKey &key : pushKeys()) {
        auto *button = new KeyButton(QString::fromUtf8(key.caption), groupBox(key.group));
        button->setObjectName(QString::fromUtf8(key.control));
        button->setAccessibleName(QString::fromUtf8(key.accessibleName));
        button->setGeometry(pixels(key.rect));
        connect(button, &QPushButton::clicked, this, [this, &key] { pushKey_Click(key); });
    }
    for (const ArrowKey &key : arrowKeys()) {
        auto *arrow = new ArrowButton(key.direction, groupBox(key.group));
        arrow->setObjectName(QString::fromUtf8(key.control));
        arrow->setAccessibleName(QString::fromUtf8(key.accessibleName));
        arrow->setGeometry(pixels(key.rect));
        connect(arrow, &ArrowButton::MouseDown, this,
                [this, &key, arrow] { arrow_MouseDown(key, arrow); });
        connect(arrow, &ArrowButton::MouseUp, this, [this, arrow] { arrow_MouseUp(arrow); });
        connect(arrow, &ArrowButton::DblClick, this, [this, &key] { arrow_DblClick(key); });
        connect(arrow, &ArrowButton::PressOnce, this, [this, &key] { arrow_PressOnce(key); });
    }
    for (const Label &label : labels()) {
        auto *text = new QLabel(QString::fromUtf8(label.text), groupBox(label.group));
        text->setObjectName(QString::fromUtf8(label.control));
        text->setGeometry(pixels(label.rect));
        text->setFocusPolicy(Qt::NoFocus);
    }
    setTextColours();
    orderKeysForTab(this);
}

void Form1::setTextColours()
{
    const QColor text = textColourOnCyan();
    for (QGroupBox *box : groups_) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, text);
        box->setPalette(palette);
    }
}

void Form1::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        setTextColours(); // the desktop's colours changed
    QMainWindow::changeEvent(event);
}

void Form1::buildMenus()
{
    HELP = menuBar()->addAction(QStringLiteral("HELP"));
    HELP->setObjectName(QStringLiteral("HELP"));
    connect(HELP, &QAction::triggered, this, &Form1::HELP_Click);

    QMenu *options = menuBar()->addMenu(QStringLiteral("OPTIONS"));
    options->setObjectName(QStringLiteral("OPTIONS"));
    BEEPCOM = options->addAction(QStringLiteral("BEEP ON/OFF"));
    BEEPCOM->setObjectName(QStringLiteral("BEEPCOM"));
    BEEPCOM->setCheckable(true);
    BEEPCOM->setChecked(true);
    connect(BEEPCOM, &QAction::triggered, this, &Form1::BEEPCOM_Click);

    QMenu *ports = options->addMenu(QStringLiteral("SET COM PORT"));
    ports->setObjectName(QStringLiteral("COM_PORT"));
    ports->setToolTipsVisible(true);
    for (int port = 1; port <= 4; ++port) {
        QAction *item = ports->addAction(QStringLiteral("COM%1:").arg(port));
        item->setObjectName(QStringLiteral("COM%1COM").arg(port));
        item->setCheckable(true);
        item->setChecked(true);
        connect(item, &QAction::triggered, this, [this, port] { COMCOM_Click(port); });
        COMCOM_[port - 1] = item;
    }
    // The tooltips tell each device's state as it is when the menu opens.
    connect(ports, &QMenu::aboutToShow, this, &Form1::showPortStates);

    PORTDEVCOM = options->addAction(QStringLiteral("PORT DEVICES..."));
    PORTDEVCOM->setObjectName(QStringLiteral("PORTDEVCOM"));
    connect(PORTDEVCOM, &QAction::triggered, this, &Form1::PORTDEVCOM_Click);

    addMenuKeys(options);
}

void Form1::addMenuKeys(QMenu *options)
{
    // Alt with a caption's first letter, and F10 for the menu bar, without
    // underlined letters in the captions.
    const auto addKey = [this](const char *name, QKeySequence keys, auto action) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setObjectName(QString::fromLatin1(name));
        connect(shortcut, &QShortcut::activated, this, action);
    };
    addKey("HELP_KEY", QKeySequence(Qt::ALT | Qt::Key_H), [this] { HELP->trigger(); });
    addKey("OPTIONS_KEY", QKeySequence(Qt::ALT | Qt::Key_O),
           [this, options] { menuBar()->setActiveAction(options->menuAction()); });
    addKey("MENU_BAR_KEY", QKeySequence(Qt::Key_F10),
           [this, options] { menuBar()->setActiveAction(options->menuAction()); });
}

QGroupBox *Form1::groupBox(Group group) const
{
    return groups_[static_cast<size_t>(group)];
}

std::string Form1::settingsPath() const
{
    return session_->settingsPath();
}

std::string Form1::portMapPath() const
{
    return session_->portMapPath();
}

int16_t Form1::checkOf(const QAction *item)
{
    return item->isChecked() ? TRUE_VALUE : FALSE_VALUE;
}

void Form1::setCheck(QAction *item, int16_t value)
{
    item->setChecked(value != FALSE_VALUE);
}

OptionMarks Form1::marks() const
{
    OptionMarks marks;
    marks.beep = checkOf(BEEPCOM);
    for (size_t port = 0; port < COMCOM_.size(); ++port)
        marks.ports[port] = checkOf(COMCOM_[port]);
    return marks;
}

void Form1::showMarks(const OptionMarks &marks)
{
    setCheck(BEEPCOM, marks.beep);
    for (size_t port = 0; port < COMCOM_.size(); ++port)
        setCheck(COMCOM_[port], marks.ports[port]);
}

// ---- Loading and closing ----

void Form1::setVisible(bool visible)
{
    // The load notification runs once before the window is first shown.
    if (visible && !loaded_) {
        loaded_ = true;
        Form_Load();
        placeOnScreen();
    }
    QMainWindow::setVisible(visible);
}

void Form1::Form_Load()
{
    session_->load();
    showPortTips();
}

void Form1::showPortTips()
{
    const PortMap &portMap = session_->portMap();
    for (int port = 1; port <= 4; ++port)
        COMCOM_[port - 1]->setToolTip(QString::fromStdString(
            portMap.device(port).value_or(noDeviceText(port, portMap.whyNoDevice(port)))));
}

void Form1::showPortStates()
{
    const PortMap &portMap = session_->portMap();
    for (int port = 1; port <= 4; ++port) {
        if (!portMap.device(port))
            continue; // the tip says why it has none
        const SerialDevice device = inspectDevice(*portMap.device(port));
        COMCOM_[port - 1]->setToolTip(
            QString::fromStdString(device.stableName + "\n" + stateLine(device)));
    }
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (loaded_) {
        loaded_ = false;
        savePlace();
        Form_Unload();
    }
    // The help window outlives the panel (the program ends when both are
    // closed): it is no longer the panel's own.
    if (helpForm_ && helpForm_->windowHandle())
        helpForm_->windowHandle()->setTransientParent(nullptr);
    event->accept(); // closing is never cancelled
}

void Form1::Form_Unload()
{
    session_->close(); // a held arrow stops with the window; the closing code goes out
}

// ---- What the session tells ----

void Form1::showState()
{
    const PanelSnapshot state = session_->snapshot();
    showMarks(state.marks);
    const SendFailure &failure = state.lastFailure;
    if (failure.port != lastFailure_.port || failure.device != lastFailure_.device
        || failure.reason != lastFailure_.reason) {
        lastFailure_ = failure;
        if (failure.port != 0 && portDevicesWindow_)
            portDevicesWindow_->showLastFailure();
    }
    // A hold the session ended (a failure) while the input that held it
    // came up where the arrow did not see it (a modal box had it): the arrow
    // comes up.
    if (!state.held && heldArrow_ && !holdInput_->down(heldArrow_->heldBy())) {
        heldArrow_->setDown(false);
        heldArrow_ = nullptr;
    }
    showLineWait(state.busy);
    scheduleHold();
    Q_EMIT stateShown();
}

void Form1::showLineWait(bool busy)
{
    if (busy && !lineBusy_)
        lineQuiet_.restart(); // the wait starts now
    lineBusy_ = busy;
    const std::chrono::milliseconds waited {lineQuiet_.elapsed()};
    const bool shown = busy && waited >= LINE_WAIT_SHOWN_AFTER;
    if (shown != lineWaitShown_) {
        lineWaitShown_ = shown;
        if (shown)
            centralWidget()->setCursor(Qt::BusyCursor);
        else
            centralWidget()->unsetCursor();
    }
    if (busy && !shown) {
        if (!lineWaitTimer_.isActive())
            lineWaitTimer_.start(LINE_WAIT_SHOWN_AFTER - waited);
    } else {
        lineWaitTimer_.stop();
    }
}

void Form1::deliverLine()
{
    if (session_->deliver() > 0)
        lineQuiet_.restart();
}

void Form1::scheduleHold()
{
    const auto due = session_->holdDue();
    if (!due) {
        holdTimer_.stop();
        holdDue_.reset();
        view_->holdTicking(false);
        return;
    }
    if (holdTimer_.isActive() && holdDue_ == due)
        return; // already set for it
    // A timer counts whole milliseconds: rounded up, it never rings early.
    const auto left
        = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    holdTimer_.start(std::max(left, std::chrono::milliseconds(0)));
    holdDue_ = due;
    view_->holdTicking(true);
}

void Form1::holdTimer_Timer()
{
    holdDue_.reset();
    // The release may have gone to a modal window instead of the arrow.
    if (heldArrow_ && !holdInput_->down(heldArrow_->heldBy())) {
        session_->release(heldArrow_->heldBy());
        return;
    }
    // What came since the last ring, without a wake, first: the line has
    // room for as many repetitions as it has sent back.
    deliverLine();
    session_->tick();
    scheduleHold();
}

// ---- Keys ----

void Form1::pushKey_Click(const PushKey &key)
{
    session_->click(key);
}

void Form1::arrow_MouseDown(const ArrowKey &key, ArrowButton *arrow)
{
    heldArrow_ = arrow;
    session_->press(key, arrow->heldBy());
}

void Form1::arrow_PressOnce(const ArrowKey &key)
{
    session_->pressOnce(key);
}

void Form1::arrow_MouseUp(ArrowButton *arrow)
{
    session_->release(arrow->heldBy());
}

void Form1::arrow_DblClick(const ArrowKey &key)
{
    session_->doubleClick(key);
}

// ---- Menus ----

void Form1::HELP_Click()
{
    // A closed window is only deleted later; it counts as closed at once.
    if (helpForm_ && helpForm_->isVisible()) {
        helpForm_->setWindowState(helpForm_->windowState() & ~Qt::WindowMinimized);
        helpForm_->show();
        helpForm_->raise();
        helpForm_->activateWindow();
        return;
    }
    auto *form = new HELP_FORM;
    form->setAttribute(Qt::WA_DeleteOnClose);
    const std::string path = findHelpFile(configDir_);
    if (!form->Form_Load(path)) {
        const std::string why = helpFileProblem(path, errno);
        delete form;
        toolkit_.report("cannot open the help file " + why);
        toolkit_.messageBox("CAN'T OPEN HELP FILE", "HELP ERROR", why);
        return;
    }
    helpForm_ = form;
    // The panel's own window, beside it: the window manager keeps it with
    // the panel and above it.
    form->winId();
    form->windowHandle()->setTransientParent(windowHandle());
    placeBeside(form);
    form->show();
}

void Form1::BEEPCOM_Click()
{
    // Triggering a checkable item has already inverted its check mark.
    session_->chooseBeep(BEEPCOM->isChecked());
}

void Form1::COMCOM_Click(int port)
{
    session_->choosePort(port);
}

void Form1::PORTDEVCOM_Click()
{
    if (portDevicesWindow_ && portDevicesWindow_->isVisible()) {
        portDevicesWindow_->setWindowState(portDevicesWindow_->windowState()
                                           & ~Qt::WindowMinimized);
        portDevicesWindow_->raise();
        portDevicesWindow_->activateWindow();
        return;
    }
    std::array<std::string, 4> current;
    std::array<std::string, 4> whyNone;
    const PortMap &portMap = session_->portMap();
    for (int port = 1; port <= 4; ++port) {
        current[port - 1] = portMap.device(port).value_or("");
        whyNone[port - 1] = portMap.whyNoDevice(static_cast<int16_t>(port));
    }
    auto *window = new PortDevicesWindow(portMapPath(), current, whyNone, lastFailure_,
                                         makeDeviceWatch(), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &PortDevicesWindow::applied, this, &Form1::applyPortMap);
    portDevicesWindow_ = window;
    placeBeside(window);
    window->show();
}

// The saved map holds from the next command on.
void Form1::applyPortMap()
{
    session_->reloadPortMap();
    showPortTips();
    showPortStates();
}

} // namespace zephra
