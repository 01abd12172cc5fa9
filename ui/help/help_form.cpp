#include "ui/help/help_form.h"

#include "layout/twips.h"
#include "ui/help/help_text.h"
#include "ui/layout/qt_colour.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

namespace zephra {
namespace {

// Layout in twips, as the window was drawn.
constexpr int FORM_LEFT = 630, FORM_TOP = 1410;
constexpr int FORM_WIDTH = 8565, FORM_HEIGHT = 5310;
constexpr int TEXT_WIDTH = 8535, TEXT_HEIGHT = 5295;

const QColor GREEN(0, 128, 0);
const QColor WHITE(255, 255, 255);

QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Sans Serif")});
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

QFont textFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Courier"), QStringLiteral("Courier New"),
                      QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(9.75);
    font.setBold(true);
    return font;
}

} // namespace

HELP_FORM::HELP_FORM(QWidget *parent)
    // A dialog to the window manager, so that it stays with the panel it
    // is made transient for (X11 marks only dialogs transient).
    : QWidget(parent, Qt::Dialog)
    , Text1(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("HELP_FORM"));
    setWindowTitle(QStringLiteral("ZEPHRA HELP FILE"));
    setFont(windowFont());
    // The system's window-background colour, as the panel's keys use it.
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Base));
    setPalette(background);
    setAutoFillBackground(true);
    setFixedSize(px(FORM_WIDTH), px(FORM_HEIGHT));
    move(px(FORM_LEFT), px(FORM_TOP));
    buildText1();
}

void HELP_FORM::buildText1()
{
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(0, 0, px(TEXT_WIDTH), px(TEXT_HEIGHT));
    Text1->setFont(textFont());
    QPalette green = Text1->palette();
    green.setColor(QPalette::Text, GREEN);
    // The green text stays; on a dark desktop it gets a light ground to read on.
    if (contrastRatio(rgbOf(GREEN), rgbOf(green.color(QPalette::Base))) < READABLE_CONTRAST)
        green.setColor(QPalette::Base, WHITE);
    Text1->setPalette(green);
    // A vertical scroll bar only, so long lines wrap.
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // With no horizontal scroll bar, a word wider than the area would be cut
    // off: it is broken where the area ends.
    Text1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Text1->setReadOnly(true);
}

bool HELP_FORM::Form_Load(const std::string &path)
{
    const auto text = loadHelpText(path);
    if (!text)
        return false;
    // Plain text only: markup in the file shows as its very characters.
    helpText_ = QString::fromStdString(*text);
    Text1->setPlainText(helpText_);
    return true;
}

void HELP_FORM::showKeyboard(bool keys)
{
    showsKeyboard_ = keys;
    Text1->setPlainText(keys ? QString::fromUtf8(KEYBOARD_HELP) : helpText_);
}

void HELP_FORM::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        showKeyboard(!showsKeyboard_);
        return;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace zephra
