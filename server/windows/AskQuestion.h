#pragma once
// The server's small modal dialogs: the yes/no question asked before
// anything is deleted, and the one-line text input of the test send.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TQuestionForm final : public QDialog {
    Q_OBJECT
public:
    explicit TQuestionForm(QWidget *owner = nullptr);

    // Shows the message modally (a line feed starts a new line); a non-empty
    // caption replaces "Ask me?". True exactly when "Yes" was chosen; the
    // close box and Escape answer No.
    bool Ask(const QString &message, const QString &caption);

    QLabel *Image1 = nullptr;
    QLabel *lab_message = nullptr;
    QWidget *Shape1 = nullptr;
    QPushButton *btn_ok = nullptr;
    QPushButton *btn_cancel = nullptr;
};

// Creates a question dialog for one answer over owner and frees it.
bool AskQuestion(QWidget *owner, const QString &message, const QString &caption = QString());

class TTextInputForm final : public QDialog {
    Q_OBJECT
public:
    explicit TTextInputForm(QWidget *owner = nullptr);

    // True exactly when "Send" closed the dialog; InputText then holds the
    // edit's text, possibly empty.
    bool Execute();
    QString InputText() const { return m_inputText; }

    QLineEdit *e_input = nullptr;
    QPushButton *btn_ok = nullptr;

private:
    QString m_inputText;
};
