#pragma once
// The bottom bar the designer's picker dialogs share: "Ok" at the left,
// "Cancel" at the right, and optionally one more button beside "Ok".
#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

// A question's text: plain, wrapped, with a 20-pixel margin, named
// lab_message.
QLabel *QuestionMessage(const QString &text, QWidget *parent);
// A question's empty bottom bar (named rect_bottom, 57 pixels high); the
// caller fills its row layout with the answer buttons.
QWidget *QuestionBar(QWidget *parent);

// Makes the bar (named rect_bottom) with btn_ok and btn_cancel; with
// middle set, also a button of middleCaption after "Ok". The caller adds
// the bar to its layout and connects the buttons.
QWidget *OkCancelBar(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel, QPushButton **middle = nullptr,
                     const QString &middleCaption = QString());

// Return in a field of the dialog confirms that field and presses no
// button: no push button of the dialog (those of embedded Qt panels too)
// is a default or auto-default one. Call once all buttons exist.
void ReturnPressesNoButton(QDialog *dialog);
