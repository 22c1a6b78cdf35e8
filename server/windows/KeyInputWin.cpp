/*
 * Turns key presses into a key text, one press at a time. Presses reach captureKey by two ways:
 * the event filter takes them from the read-only edit, and keyPressEvent takes those that arrive
 * at the dialog itself. There the Qt key becomes a virtual key code, CaptureKeys applies it, and
 * the resulting text goes into the edit, from which "Ok" copies it to KeyText.
 */
#include "server/windows/KeyInputWin.h"

#include "server/windows/MappingLook.h"
#include "server/windows/PnHoverLabel.h"

#include "common/PnKeys.h"
#include "common/QtVirtualKeys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <exception>

namespace {

QString messageOf(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

} // namespace

TKeyInputForm::TKeyInputForm(QWidget *parent) : QDialog(parent), CaptureKeys(std::make_unique<TPnKeys>())
{
    setWindowTitle(QStringLiteral("New Key"));
    setObjectName(QStringLiteral("KeyInputForm"));
    setFixedSize(753, 96);

    e_input = new QLineEdit(this);
    e_input->setObjectName(QStringLiteral("e_input"));
    e_input->setReadOnly(true);
    e_input->installEventFilter(this);
    lab_key = new TPnHoverLabel(QStringLiteral("Ok"), true, this);
    lab_key->setObjectName(QStringLiteral("lab_key"));
    lab_close = new TPnHoverLabel(QStringLiteral("Cancel"), true, this);
    lab_close->setObjectName(QStringLiteral("lab_close"));
    pn::mappinglook::inputLayout(this, e_input, lab_key, lab_close);
    // Focus starts in the edit, so the first press already goes through the event filter.
    e_input->setFocus();

    connect(lab_key, &TPnHoverLabel::clicked, this, [this] { lab_keyClick(); });
    connect(lab_close, &TPnHoverLabel::clicked, this, &QDialog::reject);
}

// Defined here because the header only declares TPnKeys, and unique_ptr needs the complete type to
// delete it.
TKeyInputForm::~TKeyInputForm() = default;

bool TKeyInputForm::Execute()
{
    return exec() == QDialog::Accepted;
}

void TKeyInputForm::lab_keyClick()
{
    // Copied only on "Ok": after a cancel KeyText keeps its earlier value. It is empty if nothing
    // was captured.
    KeyText = e_input->text();
    accept();
}

bool TKeyInputForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == e_input && event->type() == QEvent::KeyPress) {
        captureKey(static_cast<QKeyEvent *>(event));
        // The press ends here, so the edit does not act on it and Tab does not move the focus.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TKeyInputForm::keyPressEvent(QKeyEvent *event)
{
    captureKey(event);
}

void TKeyInputForm::captureKey(const QKeyEvent *event)
{
    // A key held down repeats; only its first press counts, or a held Ctrl
    // would flip its tag at every repeat.
    if (event->isAutoRepeat())
        return;
    QString code;
    // Exceptions must not pass out of a Qt event handler, so both steps catch their own. A failure
    // in either leaves the text in the edit as it was.
    try {
        code = pn::virtualKeyCodeText(pn::virtualKeyFromQtKey(event->key(), event->modifiers()));
    } catch (const std::exception &e) {
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Key Error: ") + messageOf(e));
        return;
    }
    try {
        e_input->setText(CaptureKeys->ApplyKey(code));
    } catch (const std::exception &e) {
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Build Key Error: ") + messageOf(e));
    }
}
