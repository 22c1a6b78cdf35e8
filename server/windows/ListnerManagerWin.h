#pragma once
// The Listeners Manager: lists the manager's listeners with their state and
// adds, removes, edits, starts and stops them. Changes act on the listeners
// at once, and each is written to listeners.cfg at once, the way the
// server's end writes it: a window left open loses nothing to a crash.
#include "server/listeners/PnListenerManagerObj.h"

#include <QColor>
#include <QDialog>
#include <QStyledItemDelegate>

class QAction;
class QListWidget;
class QMenu;
class TPnHoverLabel;

// One state text of a row: drawn at x = right - 150, y = top + yOffset.
struct TListenerRowText {
    QString text;
    QColor colour;
    int yOffset;
    bool operator==(const TListenerRowText &) const = default;
};

// "Enabled" with "Online"/"Offline" below it, or "Disabled" alone, even for
// a listener started by hand; "ERROR" under either while the latest attempt
// failed. Coloured for a selected row or a plain one.
QList<TListenerRowText> listenerStateTexts(bool enabled, bool running, bool error, bool selected = false);

class TListenerRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The whole reason of a failure, where the row has no room for it.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

class TListnerEditForm final : public QDialog {
    Q_OBJECT
public:
    explicit TListnerEditForm(QWidget *parent = nullptr);

    // Shows the manager's listeners modally; true when closed with Close.
    bool Execute(TPnListenerManager *manager);
    void FillList();

    // The listener of a row; null outside the list.
    std::shared_ptr<TPnListenerBase> RowListener(int row) const;

    void lab_addClick();
    void lab_removeClick();
    void lab_closeClick();
    void ListBoxListnersDblClick();
    void PopupMenuControlPopup();
    void Stop1Click();

    QWidget *PanelBar = nullptr;
    TPnHoverLabel *lab_add = nullptr;
    TPnHoverLabel *lab_remove = nullptr;
    TPnHoverLabel *lab_close = nullptr;
    QListWidget *ListBoxListners = nullptr;
    QMenu *PopupMenuControl = nullptr;
    QAction *Stop1 = nullptr;

private:
    // Writes listeners.cfg; a write that fails is told in a box.
    void saveNow();

    TPnListenerManager *m_manager = nullptr; // not owned
};
