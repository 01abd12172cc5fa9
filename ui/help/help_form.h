#pragma once

#include <QWidget>

#include <string>

class QPlainTextEdit;

namespace zephra {

// The help window: the help text in a read-only, green, fixed-pitch text
// area with a vertical scroll bar. Shown beside the panel, never modal.
class HELP_FORM : public QWidget
{
    Q_OBJECT
public:
    explicit HELP_FORM(QWidget *parent = nullptr);

    // Loads the help file into the text area; false when it cannot be read.
    bool Form_Load(const std::string &path);

private:
    void buildText1();

    QPlainTextEdit *Text1 = nullptr;
};

} // namespace zephra
