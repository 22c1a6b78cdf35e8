/*
 * Shows a manager's listeners in a modal list and lets the user change them. Execute lends the
 * manager to the form for the time of the dialog, and FillList gives each row a shared pointer to
 * its listener. The delegate reads name, state and error from that pointer at each paint, so a
 * repaint is enough to show a changed state, while adding or removing needs a new fill. Handlers
 * that change something act on the listener or the manager first and then write the file through
 * saveNow.
 */
#include "server/windows/ListnerManagerWin.h"
#include "server/windows/AskQuestion.h"
#include "server/windows/ListenerEditForms.h"
#include "server/windows/PnHoverLabel.h"
#include "server/windows/ServerLook.h"
#include "server/windows/SelectListenerWin.h"
#include "common/LogFile.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

using namespace pn::serverlook;

// The state texts set the lower limit: "ERROR" starts 48 below the row's top, and a much smaller
// height would push it into the next row.
constexpr int kRowHeight = 70;
constexpr int kStateWidth = 150; // the state texts' column at the right

// Rows carry their listener; the list widget keeps only plain data.
struct RowPayload {
    // Shared ownership: a listener the manager has dropped stays valid for painting and for the
    // handlers while a row still holds it.
    std::shared_ptr<TPnListenerBase> listener;
    // The position in the manager when the list was filled. It can be out of date later, so
    // lab_removeClick checks it before use.
    int managerIndex;
};

} // namespace
// Lets a QVariant carry the payload in the item's user data; the macro has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(RowPayload)

QList<TListenerRowText> listenerStateTexts(bool enabled, bool running, bool error, bool selected)
{
    const QColor good = selected ? kSelectedGood : kGood;
    const QColor bad = selected ? kSelectedBad : kBad;
    QList<TListenerRowText> texts;
    // The offsets are fixed places, not a running list. Enabled, stopped and failed gives
    // "Enabled" at 10, "Offline" at 30 and "ERROR" at 48; disabled and failed gives "Disabled" at
    // 10 and "ERROR" at 48, with the place at 30 left empty and running not looked at.
    if (!enabled) {
        texts = {{QStringLiteral("Disabled"), bad, 10}};
    } else {
        texts = {{QStringLiteral("Enabled"), good, 10}};
        texts.append(running ? TListenerRowText{QStringLiteral("Online"), good, 30}
                             : TListenerRowText{QStringLiteral("Offline"), bad, 30});
    }
    // Also under "Disabled": a listener started by hand may fail too.
    if (error)
        texts.append({QStringLiteral("ERROR"), bad, 48});
    return texts;
}

QSize TListenerRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), kRowHeight};
}

void TListenerRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto payload = index.data(Qt::UserRole).value<RowPayload>();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    // The view uses the same painter for the other rows, so font and pen are put back at the end.
    painter->save();
    painter->fillRect(r, selected ? kSelectedRow : kArea);
    // An index without a listener still gets its background and its separating line.
    if (const auto &l = payload.listener) {
        // Name and description stop short of the state column.
        const int textWidth = std::max(0, r.width() - kStateWidth - 10);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(14);
        painter->setFont(font);
        painter->setPen(selected ? kSelectedText : kText);
        const int lineHeight = QFontMetrics(font).height();
        // simplified() turns line breaks into blanks, so a name of several lines still fits the
        // single line it has here.
        painter->drawText(QRect(r.left() + 6, r.top() + 6, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignTop,
                          QFontMetrics(font).elidedText(l->Name().simplified(), Qt::ElideRight, textWidth));
        font.setPointSize(11);
        painter->setFont(font);
        // Why the latest attempt failed follows the description on its
        // line, as far as there is room; the tooltip holds all of it.
        const QFontMetrics small11(font);
        const QString description = l->Description().simplified();
        const QString reason = l->Error() ? l->ErrorText().simplified() : QString();
        // Without a reason the description may use the whole line; with one it gets its own width,
        // but at most two fifths. For a row 800 wide, textWidth is 640 and the cap 256: a
        // description of 300 is shortened to 256, and the reason starts 268 in, with 372 left for
        // it.
        const int descriptionWidth =
            reason.isEmpty() ? textWidth : std::min(small11.horizontalAdvance(description), textWidth * 2 / 5);
        const QRect line(r.left() + 6, r.top() + 14 + lineHeight, textWidth, small11.height());
        painter->drawText(line.adjusted(0, 0, descriptionWidth - textWidth, 0), Qt::AlignLeft | Qt::AlignTop,
                          small11.elidedText(description, Qt::ElideRight, descriptionWidth));
        if (!reason.isEmpty()) {
            // With no description the reason starts at the left edge, without the gap of 12.
            const QRect rest = line.adjusted(description.isEmpty() ? 0 : descriptionWidth + 12, 0, 0, 0);
            painter->setPen(selected ? kSelectedBad : kBad);
            painter->drawText(rest, Qt::AlignLeft | Qt::AlignTop, small11.elidedText(reason, Qt::ElideRight, rest.width()));
        }
        font.setPointSize(10);
        painter->setFont(font);
        const int small = QFontMetrics(font).height();
        for (const TListenerRowText &t : listenerStateTexts(l->Enabled(), l->Running(), l->Error(), selected)) {
            painter->setPen(t.colour);
            painter->drawText(QRect(r.right() - kStateWidth, r.top() + t.yOffset, kStateWidth, small),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, t.text);
        }
    }
    painter->setPen(kLine);
    painter->drawLine(r.left() - 5, r.bottom() - 2, r.right() - 5, r.bottom() - 2);
    painter->restore();
}

bool TListenerRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip) {
        const auto payload = index.data(Qt::UserRole).value<RowPayload>();
        // The error is read when the pointer rests on the row, not when the list was filled, and
        // is shown without the shortening paint applies. Rows with no reason to tell go to the
        // base class.
        if (payload.listener && payload.listener->Error() && !payload.listener->ErrorText().isEmpty()) {
            QToolTip::showText(event->globalPos(), payload.listener->ErrorText(), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

TListnerEditForm::TListnerEditForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Listeners Manager"));
    setObjectName(QStringLiteral("ListnerEditForm"));
    pn::look::paintArea(this, pn::serverlook::kDialog, pn::serverlook::kText);
    // 839 x 823 where the screen has room; the list scrolls on a smaller one.
    pn::look::resizeToFit(this, QSize(839, 823));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    PanelBar = new QWidget(this);
    PanelBar->setObjectName(QStringLiteral("PanelBar"));
    PanelBar->setFixedHeight(57);
    pn::look::paintArea(PanelBar, pn::serverlook::kBar, pn::serverlook::kText);
    auto *bar = new QHBoxLayout(PanelBar);
    lab_add = new TPnHoverLabel(QStringLiteral("Add"), false, PanelBar);
    lab_add->setObjectName(QStringLiteral("lab_add"));
    lab_remove = new TPnHoverLabel(QStringLiteral("Remove"), true, PanelBar);
    lab_remove->setObjectName(QStringLiteral("lab_remove"));
    lab_close = new TPnHoverLabel(QStringLiteral("Close"), true, PanelBar);
    lab_close->setObjectName(QStringLiteral("lab_close"));
    bar->addWidget(lab_add);
    bar->addWidget(lab_remove);
    bar->addStretch(1);
    bar->addWidget(lab_close);
    outer->addWidget(PanelBar);
    auto *line = new QWidget(this);
    line->setFixedHeight(2);
    pn::look::paintArea(line, pn::serverlook::kLine, pn::serverlook::kText);
    outer->addWidget(line);

    ListBoxListners = new QListWidget(this);
    ListBoxListners->setObjectName(QStringLiteral("ListBoxListners"));
    // The view does not take ownership of a delegate, so the list is made its parent to have it
    // deleted with the list.
    ListBoxListners->setItemDelegate(new TListenerRowDelegate(ListBoxListners));
    ListBoxListners->setFrameShape(QFrame::NoFrame);
    {
        QPalette p = ListBoxListners->palette();
        p.setColor(QPalette::Base, pn::serverlook::kArea);
        p.setColor(QPalette::Text, pn::serverlook::kText);
        ListBoxListners->setPalette(p);
    }
    ListBoxListners->setFont(QFont(QStringLiteral("Arial")));
    // Lets the view measure one row for all of them, which holds as long as sizeHint gives each
    // row the same height.
    ListBoxListners->setUniformItemSizes(true);
    // Without this policy the list would not emit customContextMenuRequested, and the menu would
    // not open.
    ListBoxListners->setContextMenuPolicy(Qt::CustomContextMenu);
    outer->addWidget(ListBoxListners, 1);
    // A listener's state changes by itself (a sound server gone or back, a
    // source failing): the rows are drawn again each second to show it.
    auto *stateRefresh = new QTimer(this);
    stateRefresh->setObjectName(QStringLiteral("stateRefresh"));
    stateRefresh->setInterval(1000);
    // The rows are painted on the viewport, so that is what must be updated. Nothing is filled
    // anew, so selection and scroll position stay.
    connect(stateRefresh, &QTimer::timeout, ListBoxListners->viewport(), qOverload<>(&QWidget::update));
    stateRefresh->start();

    PopupMenuControl = new QMenu(this);
    Stop1 = PopupMenuControl->addAction(QStringLiteral("Stop"));
    Stop1->setObjectName(QStringLiteral("Stop1"));

    connect(lab_add, &TPnHoverLabel::clicked, this, [this] { lab_addClick(); });
    connect(lab_remove, &TPnHoverLabel::clicked, this, [this] { lab_removeClick(); });
    connect(lab_close, &TPnHoverLabel::clicked, this, [this] { lab_closeClick(); });
    connect(ListBoxListners, &QListWidget::itemDoubleClicked, this, [this] { ListBoxListnersDblClick(); });
    // Runs before the menu is visible, so the user sees the text that fits the present state.
    connect(PopupMenuControl, &QMenu::aboutToShow, this, [this] { PopupMenuControlPopup(); });
    connect(Stop1, &QAction::triggered, this, [this] { Stop1Click(); });
    connect(ListBoxListners, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // A scroll area reports this position in its viewport's coordinates, so the viewport has
        // to translate it.
        PopupMenuControl->popup(ListBoxListners->viewport()->mapToGlobal(pos));
    });
}

bool TListnerEditForm::Execute(TPnListenerManager *manager)
{
    // The manager is borrowed and must outlive this call. Afterwards the rows are cleared, which
    // releases their shares in the listeners, and the pointer is reset, so handlers that need a
    // manager return early. A null manager shows an empty list.
    m_manager = manager;
    FillList();
    const bool ok = exec() == QDialog::Accepted;
    ListBoxListners->clear();
    m_manager = nullptr;
    return ok;
}

void TListnerEditForm::FillList()
{
    // Cleared before the check, so that no old rows remain when there is no manager. The items are
    // made anew, so a selection does not survive a fill.
    ListBoxListners->clear();
    if (!m_manager)
        return;
    try {
        const int count = m_manager->Count();
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<TPnListenerBase> l = m_manager->Items(i);
            if (!l)
                continue;
            auto *item = new QListWidgetItem(l->Name());
            // The index counts the manager's positions, the skipped empty ones included: with A,
            // nothing, C the list has rows 0 and 1, which carry the indexes 0 and 2.
            item->setData(Qt::UserRole, QVariant::fromValue(RowPayload{l, i}));
            item->setSizeHint(QSize(0, kRowHeight));
            ListBoxListners->addItem(item);
        }
    } catch (...) {
        // The rows added so far stay.
    }
}

std::shared_ptr<TPnListenerBase> TListnerEditForm::RowListener(int row) const
{
    QListWidgetItem *item = ListBoxListners->item(row);
    if (!item)
        return nullptr;
    return item->data(Qt::UserRole).value<RowPayload>().listener;
}

void TListnerEditForm::lab_addClick()
{
    if (!m_manager)
        return;
    {
        TSelectListenerForm dialog(this);
        // Saves only if the dialog was accepted, a kind was chosen (a negative number means none)
        // and the manager reports that it added the listener. The list is filled again in any
        // case.
        if (dialog.Execute() && dialog.SelectedKind() >= 0 && m_manager->AddNew(dialog.SelectedKind()))
            saveNow();
    }
    FillList();
}

void TListnerEditForm::saveNow()
{
    if (!m_manager)
        return;
    // Save returns an empty text on success and the reason otherwise. A failed write does not undo
    // the change: it stays in effect in the running server.
    const QString why = m_manager->Save();
    if (!why.isEmpty())
        QMessageBox::warning(this, windowTitle(), QStringLiteral("The listeners could not be saved: ") + why);
}

void TListnerEditForm::lab_removeClick()
{
    QListWidgetItem *item = ListBoxListners->currentItem();
    // A list can have a current item that is not selected, so both are checked; otherwise a row
    // not shown as chosen could be acted on. The other handlers do the same.
    if (!m_manager || !item || !item->isSelected())
        return;
    // A copy, not a reference into the item: the question below runs its own event loop, and the
    // copy keeps the listener alive whatever happens to the row meanwhile.
    const auto payload = item->data(Qt::UserRole).value<RowPayload>();
    if (payload.listener
        && AskQuestion(this, QStringLiteral("Remove listenere? ") + payload.listener->Name(), QStringLiteral("Listener"))) {
        // The manager's list may have changed under a stale row: remove by identity.
        int index = payload.managerIndex;
        // Say the row was filled with index 2 and an earlier listener has gone since: position 2
        // no longer holds this one, the search finds it at 1, and 1 is deleted. If it is not
        // found, index stays -1 and nothing is deleted or saved.
        if (m_manager->Items(index) != payload.listener) {
            index = -1;
            for (int i = 0; i < m_manager->Count(); ++i)
                if (m_manager->Items(i) == payload.listener)
                    index = i;
        }
        if (index >= 0) {
            m_manager->Delete(index);
            saveNow();
        }
    }
    FillList();
}

void TListnerEditForm::lab_closeClick()
{
    accept();
}

void TListnerEditForm::ListBoxListnersDblClick()
{
    QListWidgetItem *item = ListBoxListners->currentItem();
    if (!item || !item->isSelected())
        return;
    std::shared_ptr<TPnListenerBase> l = item->data(Qt::UserRole).value<RowPayload>().listener;
    if (!l)
        return;
    // The form edits the listener itself, and l keeps that alive while the form is open. A kind
    // without a form gives null, and a form left without accepting returns false; neither writes
    // the file.
    std::unique_ptr<TPnListenerEditFormBase> form = createListenerEditForm(l->ClassName(), this);
    if (form && form->Execute(*l))
        saveNow();
    // A repaint is enough here, since paint takes the name and description from the listener.
    ListBoxListners->viewport()->update();
}

void TListnerEditForm::PopupMenuControlPopup()
{
    QListWidgetItem *item = ListBoxListners->currentItem();
    if (!item || !item->isSelected())
        return;
    std::shared_ptr<TPnListenerBase> l = item->data(Qt::UserRole).value<RowPayload>().listener;
    // This sets the wording only; Stop1Click asks Running() again when the entry is chosen.
    if (l)
        Stop1->setText(l->Running() ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

void TListnerEditForm::Stop1Click()
{
    QListWidgetItem *item = ListBoxListners->currentItem();
    if (!item || !item->isSelected())
        return;
    std::shared_ptr<TPnListenerBase> l = item->data(Qt::UserRole).value<RowPayload>().listener;
    if (!l || !m_manager)
        return;
    // Enabled does not matter here: the user starts and stops by hand.
    QString failed;
    if (l->Running()) {
        // A stop that throws is logged and does not end the handler: the repaint and the save
        // below still run.
        try {
            l->Stop();
        } catch (const std::exception &e) {
            PnLog().Info(QStringLiteral("Listener Stop: ") + QString::fromUtf8(e.what()));
        }
    } else {
        // The manager reports a failed start by a text, and an empty one means success. The text
        // is kept until the end because the box blocks: by then the repaint is requested and the
        // file written.
        failed = m_manager->StartListener(*l);
    }
    ListBoxListners->viewport()->update();
    // A start adjusts the prefix the file records.
    saveNow();
    if (!failed.isEmpty())
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Can't start ") + l->Name() + QStringLiteral(": ") + failed);
}
