/*
 * Lets the user give each of four ports a serial device or a network address, and saves only the
 * ports that differ from what they had. The watch supplies devices_, from which the drop-down
 * lists and the state labels are filled; a hotplug notice, by file descriptor or by window
 * message, leads to refreshDevices, which reloads them. Each edit of a port's text leads to
 * showState, and accept reads the same texts when saving. The record of the last failure is held
 * by reference, so showLastFailure shows what it contains at the time of the call.
 */
#include "ui/settings/port_devices_window.h"

#include "settings/port_map.h"

#include "network/net_address.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <QVBoxLayout>

namespace zephra {
namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// What to do after a failure on a device that is present and may be opened.
constexpr const char *IN_USE_ADVICE
    = "Close any other program that uses the port, check the cable, then send again.";

} // namespace

PortDevicesWindow::PortDevicesWindow(std::string portMapPath,
                                     const std::array<std::string, 4> &current,
                                     const std::array<std::string, 4> &whyNone,
                                     const SendFailure &lastFailure,
                                     std::unique_ptr<DeviceWatch> watch, QWidget *parent)
    // A dialog to the window manager: transient for the panel, its parent.
    : QWidget(parent, Qt::Dialog)
    , portMapPath_(std::move(portMapPath))
    , current_(current)
    , whyNone_(whyNone)
    , lastFailure_(lastFailure)
    , watch_(std::move(watch))
{
    setObjectName(QStringLiteral("PORT_DEVICES"));
    setWindowTitle(QStringLiteral("PORT DEVICES"));
    // The rows come first, since refreshDevices and showLastFailure write through the widget
    // pointers set there.
    buildRows();
    // With a negative descriptor there is nothing to poll: notifier_ stays null and only
    // nativeEvent can lead to a later refresh.
    if (watch_->fd() >= 0) {
        notifier_ = new QSocketNotifier(watch_->fd(), QSocketNotifier::Read, this);
        notifier_->setObjectName(QStringLiteral("HOTPLUG"));
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            if (watch_->takeEvents())
                refreshDevices();
        });
    }
    // The devices must be known before the texts are set: setEditText runs showState, which looks
    // the path up in devices_, and the failure advice needs them too.
    refreshDevices();
    for (int port = 1; port <= 4; ++port)
        choices_[port - 1]->setEditText(qs(current_[port - 1]));
    showLastFailure();
}

PortDevicesWindow::~PortDevicesWindow() = default;

void PortDevicesWindow::buildRows()
{
    auto *rows = new QGridLayout;
    for (int port = 1; port <= 4; ++port) {
        auto *caption = new QLabel(QStringLiteral("COM%1:").arg(port), this);
        caption->setObjectName(QStringLiteral("COM%1LABEL").arg(port));
        auto *choice = new QComboBox(this);
        choice->setObjectName(QStringLiteral("COM%1DEVICE").arg(port));
        choice->setEditable(true);
        // Enter on a typed path must not add it to the list of devices present.
        choice->setInsertPolicy(QComboBox::NoInsert);
        choice->setCompleter(
            nullptr); // a typed path stays as typed, never completed to a description
        choice->setMinimumContentsLength(40);
        caption->setBuddy(choice);
        auto *state = new QLabel(this);
        state->setObjectName(QStringLiteral("COM%1STATE").arg(port));
        state->setWordWrap(true);
        // A device is listed by its description; once chosen, its stable
        // name is what the port map gets.
        connect(choice, &QComboBox::activated, this,
                [choice](int index) { choice->setEditText(choice->itemData(index).toString()); });
        connect(choice, &QComboBox::editTextChanged, this, [this, port] { showState(port); });
        rows->addWidget(caption, port - 1, 0);
        rows->addWidget(choice, port - 1, 1);
        rows->addWidget(state, port - 1, 2);
        choices_[port - 1] = choice;
        states_[port - 1] = state;
    }
    rows->setColumnStretch(2, 1);

    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("LAST_FAILURE"));
    failure_->setWordWrap(true);
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    saveError_ = new QLabel(this);
    saveError_->setObjectName(QStringLiteral("SAVE_ERROR"));
    saveError_->setWordWrap(true);
    saveError_->hide();

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &PortDevicesWindow::accept);
    auto *cancel = new QPushButton(QStringLiteral("CANCEL"), this);
    cancel->setObjectName(QStringLiteral("CANCEL"));
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addWidget(failure_);
    layout->addWidget(saveError_);
    layout->addLayout(buttons);
}

bool PortDevicesWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    // The type is tested first, since message points to a Windows MSG only for that type; the base
    // class gets the event either way.
    if (eventType == "windows_generic_MSG" && watch_->takeWindowMessage(message))
        refreshDevices();
    return QWidget::nativeEvent(eventType, message, result);
}

void PortDevicesWindow::refreshDevices()
{
    devices_ = watch_->devices();
    for (QComboBox *choice : choices_)
        fillChoices(choice);
    // fillChoices silences the boxes, so the labels are brought up to date here; a device pulled
    // out changes the state though the text stays the same.
    for (int port = 1; port <= 4; ++port)
        showState(port);
}

void PortDevicesWindow::fillChoices(QComboBox *choice)
{
    // Refilling the list leaves what the user typed or chose as it is.
    const QString typed = choice->currentText();
    // Otherwise clear and setEditText would emit editTextChanged, and showState would run on an
    // emptied field.
    const QSignalBlocker quiet(choice);
    choice->clear();
    for (const SerialDevice &device : devices_) {
        choice->addItem(qs(describe(device)), qs(device.stableName));
        choice->setItemData(choice->count() - 1, qs(stateLine(device)), Qt::ToolTipRole);
    }
    choice->setCurrentIndex(-1);
    choice->setEditText(typed);
}

void PortDevicesWindow::showState(int port)
{
    const std::string path = choices_[port - 1]->currentText().trimmed().toStdString();
    QLabel *state = states_[port - 1];
    const std::string &whyNone = whyNone_[port - 1];
    // The reason for a missing device belongs to a port that had none when the window opened. If
    // the user empties a port that had one, the plain words are shown.
    if (path.empty())
        state->setText(whyNone.empty() || !current_[port - 1].empty()
                           ? QStringLiteral("no device")
                           : qs(noDeviceText(port, whyNone)));
    else if (!looksLikeNetAddress(path))
        state->setText(qs(stateLine(inspectDevice(path, devices_))));
    else if (const auto address = parseNetAddress(path))
        state->setText(qs(describe(*address)));
    else
        state->setText(qs(netAddressProblem(path)));
}

void PortDevicesWindow::showLastFailure()
{
    const int port = lastFailure_.port;
    if (port < 1 || port > 4) {
        failure_->hide();
        return;
    }
    // A port with no device: the reason says what to mend.
    std::string advice;
    if (looksLikeNetAddress(lastFailure_.device)) {
        advice = NET_PORT_ADVICE;
    } else if (!lastFailure_.device.empty()) {
        // Trouble with opening the device itself comes first; only when inspection has no advice
        // is the port taken to be in use or badly cabled.
        advice = accessAdvice(inspectDevice(lastFailure_.device, devices_));
        if (advice.empty())
            advice = IN_USE_ADVICE;
    }
    failure_->setText(qs("Last failure on COM" + std::to_string(port) + ": " + lastFailure_.reason
                         + (advice.empty() ? "" : "\n" + advice)));
    failure_->show();
}

void PortDevicesWindow::accept()
{
    PortChanges changes;
    for (int port = 1; port <= 4; ++port) {
        // Blanks around a path are dropped before comparing. If only COM3 was edited, changes
        // holds one entry with key 3; a field the user emptied is passed on as an empty path.
        const std::string path = choices_[port - 1]->currentText().trimmed().toStdString();
        if (path != current_[port - 1])
            changes[port] = path;
    }
    if (!changes.empty()) {
        const std::string why = savePortMap(portMapPath_, changes);
        // A non-empty answer is the reason of the failure. The window then stays open with the
        // user's texts in place, so OK can be tried again.
        if (!why.empty()) {
            saveError_->setText(QStringLiteral("The port map was not saved (%1); the file is "
                                               "as it was.")
                                    .arg(qs(why)));
            saveError_->show();
            return;
        }
        Q_EMIT applied();
    }
    close();
}

void PortDevicesWindow::keyPressEvent(QKeyEvent *event)
{
    // QWidget has none of QDialog's handling of Enter and Escape, so both are done here.
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With CANCEL focused, Enter must cancel and not save.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
            button->click();
        else
            accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace zephra
