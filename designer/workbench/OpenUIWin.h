#pragma once
// "Open UI": the UI library's panels, from which the user opens one for
// editing or starts a new library panel. Created for one use; the library
// file is read each time it is shown.
//
// Each list item carries its texts and picture in item data roles named
// after what it shows (UiName, UiDescription, ...); a delegate draws them.
// A broken entry costs only its own texts or picture.
#include "common/Result.h"

#include <QDialog>
#include <QStyledItemDelegate>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TMainModule;

// Draws one library item: icon, name, description, author and version.
class TOpenUiItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class TOpenUIForm final : public QDialog {
    Q_OBJECT
public:
    // The item data roles of a list item.
    enum Drawable {
        UiName = Qt::UserRole + 1,
        UiDescription,
        UiAuthor,
        UiVersion,
        UiFileName,
        UiImage, // QImage; absent when the entry has no usable icon
    };

    TOpenUIForm(TMainModule &module, QWidget *owner = nullptr);

    // Fills the list from the data folder's library and shows the dialog
    // with its first panel chosen; true when it closed with Open or New. A
    // library that cannot be read is reported and the dialog does not open.
    bool Execute();
    // Fills the list from the library file. A missing file is an empty
    // library (New begins it); fails when the file cannot be read; a file
    // that is not a JSON object leaves the list empty. An empty list says
    // so in lab_empty.
    pn::Status LoadUiList(const QString &path);

    void ListViewUIItemClick(QListWidgetItem *item);
    void btn_openClick();
    void btn_newClick();
    void btn_cancelClick();

    // The file name of the last clicked item; empty when none was clicked.
    QString FileName;
    // The dialog closed with New.
    bool NewChosen = false;

    QListWidget *ListViewUI;
    QLabel *lab_empty; // shown in the list's place while it is empty
    QWidget *rect_bottom;
    QPushButton *btn_open;
    QPushButton *btn_new;
    QPushButton *btn_cancel;

private:
    void showEmpty(const QString &text);

    TMainModule &m_module;
};

// A Yes/No question of the designer, shown through the dialog service.
class TPnQuestionForm final : public QDialog {
    Q_OBJECT
public:
    TPnQuestionForm(const QString &caption, const QString &message, QWidget *owner = nullptr);

    QLabel *lab_message;
    QWidget *rect_bottom;
    QPushButton *btn_yes;
    QPushButton *btn_no;
};
