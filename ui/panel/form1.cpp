#include "ui/panel/form1.h"

#include "link/line_settings.h"
#include "link/port_discovery.h"
#include "panel/arrow_rules.h"
#include "panel/key_rules.h"
#include "panel/send_command.h"
#include "panel/toolkit.h"
#include "resources/pictures.h"
#include "settings/config_paths.h"
#include "ui/help/help_form.h"
#include "ui/help/help_text.h"
#include "ui/panel/arrow_button.h"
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

namespace zephra {

Form1::Form1(Toolkit &toolkit, std::string configDir, MSComm::Options commOptions, QWidget *parent)
    : QMainWindow(parent)
    , toolkit_(toolkit)
    , configDir_(std::move(configDir))
    , MSComm1(
          [this](int16_t port) {
              auto device = portMap_.device(port);
              if (!device)
                  throw CommError(whyPortHasNoDevice(portMap_, port));
              return device;
          },
          std::move(commOptions))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ORBECK ZEPHRA"));
    setWindowIcon(monitorIcon());
    setFont(panelFont());
    buildPanel();
    buildMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(px(FORM_RECT.left), px(FORM_RECT.top));
}

Form1::~Form1() = default;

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
                [this, &key, arrow] { arrow_MouseDown(key, arrow->heldBy()); });
        connect(arrow, &ArrowButton::MouseUp, this, [this] { arrow_MouseUp(); });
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
    return configDir_ + "/" + SETTINGS_FILE_NAME;
}

std::string Form1::portMapPath() const
{
    return configDir_ + "/" + PORT_MAP_FILE_NAME;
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
    OptionMarks options = marks();
    const std::optional<Notice> prompt = loadSettings(*this, options, settingsPath());
    showMarks(options);
    if (prompt) {
        tell(prompt);
        toolkit_.beep();
    }
    tell(readPortMap());
}

std::optional<Notice> Form1::readPortMap()
{
    const std::optional<Notice> problem = zephra::loadPortMap(portMap_, portMapPath());
    for (int port = 1; port <= 4; ++port)
        COMCOM_[port - 1]->setToolTip(QString::fromStdString(
            portMap_.device(port).value_or(noDeviceText(port, portMap_.whyNoDevice(port)))));
    return problem;
}

void Form1::tell(const std::optional<Notice> &notice)
{
    if (notice)
        toolkit_.messageBox(notice->message, notice->title, notice->details);
}

void Form1::showPortStates()
{
    for (int port = 1; port <= 4; ++port) {
        if (!portMap_.device(port))
            continue; // the tip says why it has none
        const SerialDevice device = inspectDevice(*portMap_.device(port));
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
    KEY_HELD = FALSE_VALUE; // a held arrow stops with the window
    issue(CLOSE_CODE);
}

// ---- Sending ----

bool Form1::SEND_COMMAND()
{
    const bool sent
        = zephra::SEND_COMMAND(*this, MSComm1, toolkit_, checkOf(BEEPCOM), &lastFailure_);
    if (!sent && portDevicesWindow_)
        portDevicesWindow_->showLastFailure();
    return sent;
}

bool Form1::issue(uint8_t code)
{
    COMMAND_CHAR = code;
    return SEND_COMMAND();
}

// ---- Keys ----

void Form1::pushKey_Click(const PushKey &key)
{
    if (const auto code = clickPushKey(*this, key))
        issue(*code);
}

void Form1::arrow_MouseDown(const ArrowKey &key, HoldInput input)
{
    const LineClaim claim(MSComm1); // no other program's byte between the repetitions
    pressArrow(*this, toolkit_, key, input, characterTime(INSTRUMENT_LINE),
               [this] { return SEND_COMMAND(); });
}

void Form1::arrow_PressOnce(const ArrowKey &key)
{
    issue(arrowOnceCode(*this, key));
}

void Form1::arrow_MouseUp()
{
    KEY_HELD = FALSE_VALUE;
}

void Form1::arrow_DblClick(const ArrowKey &key)
{
    issue(key.doubleClickCode);
    toolkit_.beep();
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
    chooseBeep(*this, marks());
    SAVE_SETTINGS();
}

void Form1::COMCOM_Click(int port)
{
    OptionMarks options = marks();
    const bool confirm = choosePort(*this, options, port);
    showMarks(options);
    SAVE_SETTINGS();
    if (confirm)
        toolkit_.beep();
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
    for (int port = 1; port <= 4; ++port) {
        current[port - 1] = portMap_.device(port).value_or("");
        whyNone[port - 1] = portMap_.whyNoDevice(static_cast<int16_t>(port));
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
    readPortMap();
    showPortStates();
}

void Form1::SAVE_SETTINGS()
{
    tell(zephra::SAVE_SETTINGS(*this, settingsPath()));
}

} // namespace zephra
