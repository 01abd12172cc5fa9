/*
 * Shows a help file in a text box that Form_Load() fills.
 */
#include "help/help_form.h"

#include "help/help_text.h"

#include <QPlainTextEdit>

namespace zephra {

HELP_FORM::HELP_FORM(QWidget *parent)
    : QWidget(parent)
    , Text1(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("HELP_FORM"));
    setWindowTitle(QStringLiteral("ZEPHRA HELP FILE"));
    Text1->setObjectName(QStringLiteral("Text1"));
}

bool HELP_FORM::Form_Load(const std::string &path)
{
    const auto text = loadHelpText(path);
    // Returning before the box is touched leaves the text shown earlier in place when loading
    // fails.
    if (!text)
        return false;
    Text1->setPlainText(QString::fromStdString(*text));
    return true;
}

} // namespace zephra
