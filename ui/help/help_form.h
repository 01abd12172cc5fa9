#pragma once

#include <QString>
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

    // Shows the keyboard's keys (KEYBOARD_HELP) in place of the help text,
    // or the help text again, exactly as loaded. F1 switches between them.
    void showKeyboard(bool keys);
    bool showsKeyboard() const { return showsKeyboard_; }

protected:
    // Escape closes the window, and so does Enter, its OK; F1 switches
    // between the help text and the keys.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildText1();

    QPlainTextEdit *Text1 = nullptr;
    QString helpText_;
    bool showsKeyboard_ = false;
};

} // namespace zephra
