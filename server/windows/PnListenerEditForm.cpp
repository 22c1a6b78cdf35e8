#include "server/windows/PnListenerEditForm.h"
#include "server/windows/PnHoverLabel.h"
#include "common/NumberText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TPnListenerEditFormBase::TPnListenerEditFormBase(const QString &caption, QWidget *parent, bool saveHover)
    : QDialog(parent)
{
    setWindowTitle(caption);
    setObjectName(QStringLiteral("ListenerEditForm"));
    setStyleSheet(QStringLiteral(
        "QDialog#ListenerEditForm { background: #292929; }"
        "QLabel, QCheckBox { color: #FFFFFF; }"
        "QLineEdit, QPlainTextEdit, QComboBox { background: #1F2830; color: #FFFFFF; border: 1px solid #51687D; }"));
    setMinimumWidth(420);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *body = new QWidget(this);
    m_fields = new QVBoxLayout(body);
    m_fields->setContentsMargins(16, 12, 16, 12);
    outer->addWidget(body, 1);

    e_name = addEdit(QStringLiteral("Name:"), QStringLiteral("e_name"));
    e_description = addEdit(QStringLiteral("Description"), QStringLiteral("e_description"));
    cb_enabled = addCheckBox(QStringLiteral("Enabled"), QStringLiteral("cb_enabled"));

    PanelBar = new QWidget(this);
    PanelBar->setObjectName(QStringLiteral("PanelBar"));
    PanelBar->setFixedHeight(57);
    PanelBar->setAttribute(Qt::WA_StyledBackground);
    PanelBar->setStyleSheet(QStringLiteral("QWidget#PanelBar { background: #151B20; }"));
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

    OnSaveError = [this](const QString &message) { QMessageBox::critical(this, windowTitle(), message); };
}

void TPnListenerEditFormBase::addRow(const QString &label, QWidget *control)
{
    if (!label.isEmpty()) {
        auto *caption = new QLabel(label, this);
        caption->setBuddy(control);
        m_fields->addWidget(caption);
    }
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
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QLineEdit *TPnListenerEditFormBase::addSecretEdit(const QString &label, const QString &objectName)
{
    QLineEdit *edit = addEdit(label, objectName);
    edit->setEchoMode(QLineEdit::Password);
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
}

bool TPnListenerEditFormBase::Execute(TPnListenerBase &listener)
{
    LoadFromListener(listener);
    const bool ok = exec() == QDialog::Accepted;
    m_listener = nullptr;
    return ok;
}

void TPnListenerEditFormBase::btn_saveClick()
{
    if (!m_listener)
        return;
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
    accept();
}

void TPnListenerEditFormBase::lab_closeClick()
{
    reject();
}
