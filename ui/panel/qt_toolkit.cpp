#include "ui/panel/qt_toolkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>

#include <cstdio>

#ifdef ZEPHRA_HAVE_CANBERRA
#    include <canberra.h>
#endif

namespace zephra {
// The desktop's sound theme, for platforms without a bell of their own. The
// context is kept: a held arrow with beeping on beeps at every repetition.
class QtToolkit::SoundTheme
{
public:
#ifdef ZEPHRA_HAVE_CANBERRA
    SoundTheme()
    {
        if (ca_context_create(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            return;
        }
        // Through the desktop's sound server (PulseAudio, or PipeWire's
        // Pulse service) only: libcanberra's ALSA fallback, without a sound
        // card, has the sound library print eight lines at every beep.
        (void)ca_context_set_driver(context_, "pulse");
    }
    ~SoundTheme()
    {
        if (context_)
            ca_context_destroy(context_);
    }

    // Without a sound server nothing is heard; the first failure is told
    // once, as a held arrow beeps a thousand times a second.
    void bell()
    {
        if (!context_)
            return;
        const int result = ca_context_play(context_, 0, CA_PROP_EVENT_ID, "bell",
                                           CA_PROP_EVENT_DESCRIPTION, "ZEPHRA panel", nullptr);
        if (result != CA_SUCCESS && !told_) {
            told_ = true;
            std::fprintf(stderr, "zephra: no beep: %s\n", ca_strerror(result));
        }
    }

private:
    ca_context *context_ = nullptr;
    bool told_ = false;
#else
    void bell() { }
#endif
};

QtToolkit::QtToolkit() = default;

QtToolkit::~QtToolkit() = default;

void QtToolkit::messageBox(const std::string &message, const std::string &title,
                           const std::string &details)
{
    if (!asking_) {
        std::fprintf(stderr, "zephra: %s: %s\n", title.c_str(), message.c_str());
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText); // a message is never markup
    if (!details.empty())
        box.setDetailedText(QString::fromStdString(details));
    box.setObjectName(QStringLiteral("messageBox"));
    if (!details.empty())
        box.setDetailedText(QString::fromStdString(details));
    fitTitleAndPlainButtons(box);
    box.exec();
}

void QtToolkit::report(const std::string &lines)
{
    reportLines("zephra", lines);
}

void QtToolkit::fitTitleAndPlainButtons(QMessageBox &box)
{
    // The window manager draws the title in its own bold face beside its
    // buttons; the box's own estimate leaves too little room for either.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int buttonsRoom = 4 * (metrics.height() + 12);
    const int width = metrics.horizontalAdvance(box.windowTitle()) + buttonsRoom;
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.setMinimumWidth(width);
    for (QAbstractButton *button : box.buttons())
        button->setIcon(QIcon());
}

void QtToolkit::beep()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        if (!soundTheme_)
            soundTheme_ = std::make_unique<SoundTheme>();
        soundTheme_->bell();
        lastBeepPath_ = BeepPath::SoundTheme;
        return;
    }
    QApplication::beep();
    lastBeepPath_ = BeepPath::SystemBell;
}

} // namespace zephra
