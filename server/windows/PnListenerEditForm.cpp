/*
 * Builds and runs the dialog the listener kinds share: the common fields, below them those a
 * derived form adds with the add helpers, and a bar with "Save" and "Close". Execute loads the
 * listener, runs the dialog and forgets the listener again. In between, btn_saveClick checks the
 * fields, writes them back and warns when a new secret can't be stored. Until "Save" the edits
 * live in the controls alone.
 */
#include "server/windows/PnListenerEditForm.h"
#include "server/windows/PnHoverLabel.h"
#include "server/windows/ServerLook.h"
#include "common/NumberText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

TPnListenerEditFormBase::TPnListenerEditFormBase(const QString &caption, QWidget *parent, bool saveHover)
    : QDialog(parent)
{
    setWindowTitle(caption);
    setObjectName(QStringLiteral("ListenerEditForm"));
    setMinimumWidth(420);
    pn::look::paintArea(this, pn::serverlook::kDialog, pn::serverlook::kText);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The fields scroll when a kind has more of them than the screen shows.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent, since setWidget below hands it to the scroll area.
    m_body = new QWidget;
    pn::look::paintArea(m_body, pn::serverlook::kDialog, pn::serverlook::kText);
    {
        // Base is the fill of text fields; set on the body, it reaches the controls placed in it.
        QPalette p = m_body->palette();
        p.setColor(QPalette::Base, pn::serverlook::kArea);
        m_body->setPalette(p);
    }
    // addRow appends here, so the layout must exist before the first add call.
    m_fields = new QVBoxLayout(m_body);
    m_fields->setContentsMargins(16, 12, 16, 12);
    m_scroll->setWidget(m_body);
    outer->addWidget(m_scroll, 1);

    // Derived constructors run after this one, so their fields land below these three.
    e_name = addEdit(QStringLiteral("Name:"), QStringLiteral("e_name"));
    e_description = addEdit(QStringLiteral("Description"), QStringLiteral("e_description"));
    cb_enabled = addCheckBox(QStringLiteral("Enabled"), QStringLiteral("cb_enabled"));

    PanelBar = new QWidget(this);
    PanelBar->setObjectName(QStringLiteral("PanelBar"));
    PanelBar->setFixedHeight(57);
    pn::look::paintArea(PanelBar, pn::serverlook::kBar, pn::serverlook::kText);
    auto *bar = new QHBoxLayout(PanelBar);
    bar->addStretch(1);
    btn_save = new TPnHoverLabel(QStringLiteral("Save"), saveHover, PanelBar);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    lab_close = new TPnHoverLabel(QStringLiteral("Close"), true, PanelBar);
    lab_close->setObjectName(QStringLiteral("lab_close"));
    bar->addWidget(btn_save);
    bar->addWidget(lab_close);
    outer->addWidget(PanelBar);

    connect(btn_save, &TPnHoverLabel::clicked, this, [this] { btn_saveClick(); });
    connect(lab_close, &TPnHoverLabel::clicked, this, [this] { lab_closeClick(); });

    // Both handlers can be replaced or emptied from outside, so btn_saveClick tests them before
    // each call.
    OnSaveError = [this](const QString &message) { QMessageBox::critical(this, windowTitle(), message); };
    OnSaveWarning = [this](const QString &message) { QMessageBox::warning(this, windowTitle(), message); };
}

void TPnListenerEditFormBase::showEvent(QShowEvent *event)
{
    // Measured at the first show, when derived constructors have added their fields. Later shows
    // keep the size the dialog has.
    if (!m_sized) {
        // As tall as the fields, as far as the screen allows.
        m_sized = true;
        const QSize fields = m_body->sizeHint();
        // The scroll bar's width is added so that it doesn't take room from the fields. With a bar
        // 14 wide, fields of 500 ask for 514, while fields of 380 give 394 and the minimum of 420
        // wins. Fields 600 high ask for 600 + 57 = 657.
        pn::look::resizeToFit(this, QSize(std::max(minimumWidth(), fields.width() + m_scroll->verticalScrollBar()->sizeHint().width()),
                                          fields.height() + PanelBar->height()));
    }
    QDialog::showEvent(event);
}

void TPnListenerEditFormBase::addRow(const QString &label, QWidget *control)
{
    // A check box carries its own caption and passes an empty label, so it gets no row above it.
    if (!label.isEmpty()) {
        auto *caption = new QLabel(label, this);
        caption->setBuddy(control);
        m_fields->addWidget(caption);
    }
    // The layout moves the control from the dialog into m_body, so it scrolls with the rest.
    m_fields->addWidget(control);
}

QLineEdit *TPnListenerEditFormBase::addEdit(const QString &label, const QString &objectName)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    addRow(label, edit);
    return edit;
}

QLineEdit *TPnListenerEditFormBase::addNumberEdit(const QString &label, const QString &objectName)
{
    QLineEdit *edit = addEdit(label, objectName);
    // Allows digits and an empty field but no sign; readInteger still has to parse the text. The
    // edit owns the validator.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QLineEdit *TPnListenerEditFormBase::addSecretEdit(const QString &label, const QString &objectName)
{
    QLineEdit *edit = addEdit(label, objectName);
    edit->setEchoMode(QLineEdit::Password);
    // The second part holds the text as loaded; LoadFromListener fills it.
    m_secrets.append({edit, QString()});
    return edit;
}

QCheckBox *TPnListenerEditFormBase::addCheckBox(const QString &caption, const QString &objectName)
{
    auto *box = new QCheckBox(caption, this);
    box->setObjectName(objectName);
    addRow(QString(), box);
    return box;
}

QPlainTextEdit *TPnListenerEditFormBase::addMemo(const QString &label, const QString &objectName)
{
    auto *memo = new QPlainTextEdit(this);
    memo->setObjectName(objectName);
    memo->setMinimumHeight(90);
    addRow(label, memo);
    return memo;
}

QComboBox *TPnListenerEditFormBase::addComboBox(const QString &label, const QString &objectName,
                                                const QStringList &items)
{
    auto *box = new QComboBox(this);
    box->setObjectName(objectName);
    box->addItems(items);
    addRow(label, box);
    return box;
}

QString TPnListenerEditFormBase::notAnInteger(const QString &text)
{
    return QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value");
}

// Writes error only on failure, so one string can serve several reads.
std::optional<int> TPnListenerEditFormBase::readInteger(const QLineEdit *edit, QString &error)
{
    const QString text = edit->text();
    std::optional<int> value = pn::parseInt32(text);
    if (!value)
        error = notAnInteger(text);
    return value;
}

void TPnListenerEditFormBase::LoadFromListener(TPnListenerBase &listener)
{
    m_listener = &listener;
    e_name->setText(listener.Name());
    e_description->setText(listener.Description());
    cb_enabled->setChecked(listener.Enabled());
    LoadFields(listener);
    // Must follow LoadFields, which puts the stored secrets into the edits; btn_saveClick compares
    // against these copies.
    for (auto &secret : m_secrets)
        secret.second = secret.first->text();
}

bool TPnListenerEditFormBase::Execute(TPnListenerBase &listener)
{
    LoadFromListener(listener);
    const bool ok = exec() == QDialog::Accepted;
    // The listener belongs to the caller; with the pointer cleared, a later save click does
    // nothing.
    m_listener = nullptr;
    return ok;
}

void TPnListenerEditFormBase::btn_saveClick()
{
    if (!m_listener)
        return;
    // Checked before the first setter, so a refused save leaves the listener unchanged and the
    // dialog open.
    const QString problem = CheckFields();
    if (!problem.isEmpty()) {
        if (OnSaveError)
            OnSaveError(problem);
        return;
    }
    m_listener->setName(e_name->text());
    m_listener->setDescription(e_description->text());
    m_listener->setEnabled(cb_enabled->isChecked());
    WriteFields(*m_listener);
    // A new secret that can't be sealed stays out of listeners.cfg; the user
    // hears of it here, where it was typed, each time.
    bool newSecret = false;
    // New means not empty and different from the loaded text: after loading "abc", "abd" counts,
    // while "abc" and an emptied field don't.
    for (const auto &secret : m_secrets)
        newSecret = newSecret || (!secret.first->text().isEmpty() && secret.first->text() != secret.second);
    if (newSecret && OnSaveWarning) {
        // Created before the trial save and read after it, to learn what went wrong in between.
        // The result of SaveToJSON isn't used here.
        TListenerSaveProblems problems;
        m_listener->SaveToJSON();
        if (!problems.Problems().isEmpty())
            OnSaveWarning(QStringLiteral("The new secret can't be stored sealed. The listener uses it until PnServer "
                                         "ends; listeners.cfg keeps the one it held before.\n")
                          + problems.Problems().join(u'\n'));
    }
    // Reached after a warning as well: the listener already has the new values, so the warning
    // doesn't undo the save.
    accept();
}

void TPnListenerEditFormBase::lab_closeClick()
{
    // Nothing has been written to the listener at this point, so the edits are simply dropped.
    reject();
}
