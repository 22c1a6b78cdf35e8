#pragma once
// "New Key": captures a key text by letting the user press the keys. CTRL,
// ALT and SHIFT toggle their tag; any other key of the key-name table
// replaces the key; a key the table lacks changes nothing.
#include <QDialog>
#include <memory>

class QKeyEvent;
class QLineEdit;
class TPnHoverLabel;
class TPnKeys;

class TKeyInputForm : public QDialog {
    Q_OBJECT
public:
    explicit TKeyInputForm(QWidget *parent = nullptr);
    ~TKeyInputForm() override;

    // Shows the dialog modally; true when it was left with "Ok", and then
    // the key text is in KeyText.
    bool Execute();

    QString KeyText;

    QLineEdit *e_input = nullptr; // read-only: keys pressed in it are captured, never typed
    TPnHoverLabel *lab_key = nullptr;   // "Ok"
    TPnHoverLabel *lab_close = nullptr; // "Cancel"

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Every key is captured here, Escape and Enter too: they are keys to
    // capture, not a way out of the dialog.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void captureKey(const QKeyEvent *event);
    void lab_keyClick();

    std::unique_ptr<TPnKeys> CaptureKeys;
};
