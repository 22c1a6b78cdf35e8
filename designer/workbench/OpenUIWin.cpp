/*
 * Lists the entries of the UI library file and lets the user pick one or ask for a new one.
 * Execute loads the file through LoadUiList, which stores each entry's values in item roles that
 * the delegate later paints from; it then marks the first row and runs the dialog. Marking or
 * clicking a row passes through ListViewUIItemClick, which keeps FileName up to date before Open
 * is pressed. Open and New both accept, so after a true result NewChosen has to be looked at
 * before FileName. A separate Yes/No dialog shares the button helper.
 */
#include "designer/workbench/OpenUIWin.h"

#include "common/LogFile.h"
#include "common/UiLibrary.h"
#include "designer/workbench/DataStyle.h"
#include "designer/workbench/DialogBar.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/MainDataModule.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

constexpr int kItemHeight = 70;
// A row is 70 + 2 * 5 = 80 pixels high; sizeHint adds the gaps and paint takes them off again, so
// both must use the same two constants.
constexpr int kItemGap = 5; // above and below each item
const QColor kItemText(0xF3, 0xF3, 0xF3);

// The bar becomes the button's parent and so owns it. The fixed height of 41 has to fit the bar it
// goes into, which is 57 high in the Open dialog.
QPushButton *barButton(const QString &name, const QString &caption, QWidget *bar)
{
    auto *button = new QPushButton(caption, bar);
    button->setObjectName(name);
    button->setFixedSize(126, 41);
    QFont font = button->font();
    font.setPixelSize(15);
    button->setFont(font);
    return button;
}

// The box is relative to the item's top left corner and is a copy, so moving it does not affect
// the caller: with the item at (0, 85), a box at (94, 4) is drawn at (94, 89). Text wider than the
// box ends in an ellipsis. The font stays set on the painter until the caller restores it.
void drawText(QPainter &p, const QRect &item, QRect box, int pixelSize, int align, const QString &text)
{
    QFont font = p.font();
    font.setPixelSize(pixelSize);
    p.setFont(font);
    box.translate(item.topLeft());
    p.drawText(box, align, QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}

// An entry value as the list shows it; a missing key (or one that holds
// no text or number) fails the rest of its entry.
QString entryText(const pn::Json &entry, const char *key)
{
    std::optional<QString> text = pn::uiEntryText(entry, key);
    // The exception leaves LoadUiList's run of setData calls at the first bad key, and its text,
    // which names the key, goes to the log.
    if (!text)
        throw std::runtime_error(std::string("\"") + key + "\" not found");
    return *text;
}

// The icon's picture; a null image when it is not base64 of a picture.
QImage decodeIcon(const QString &base64)
{
    // By default the decoder skips characters that are not base64; with this option one such
    // character makes the result false, so damaged text is not turned into other bytes.
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    QImage image;
    // A failed load leaves the image null, so callers need only the one isNull test for bad base64
    // and bad picture data alike.
    image.loadFromData(decoded.decoded, "PNG");
    return image;
}

} // namespace

void TOpenUiItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QPainter &p = *painter;
    // The view uses one painter for all its items, so the hints, pen and font set here have to be
    // undone by the restore at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect item = option.rect.adjusted(0, kItemGap, 0, -kItemGap);
    // The base class's paint is not called, so this fill is what marks a selected row. It covers
    // the inset rectangle, which keeps a gap of 10 pixels between neighbouring rows.
    if (option.state & QStyle::State_Selected)
        p.fillRect(item, QColor(0x2A, 0x3A, 0x47));

    const QImage icon = index.data(TOpenUIForm::UiImage).value<QImage>();
    if (!icon.isNull()) {
        // Fitted into its box, keeping its proportions.
        const QRect box(item.left() + 16, item.top() + 4, 60, 47);
        // A 120 x 60 icon becomes 60 x 30, and a 16 x 16 one is enlarged to 47 x 47; either is
        // then centred in the box.
        const QSize fitted = icon.size().scaled(box.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), fitted);
        target.moveCenter(box.center());
        p.drawImage(target, icon);
    }
    p.setPen(kItemText);
    // The name sits at the bottom of its box and the description at the top of the next, so the
    // boxes may overlap by 3 pixels. Name, description and version all end at 607 (94 + 513 and
    // 422 + 185), which lines up their right edges.
    drawText(p, item, QRect(94, 4, 513, 19), 18, Qt::AlignLeft | Qt::AlignBottom,
             index.data(TOpenUIForm::UiName).toString());
    drawText(p, item, QRect(94, 20, 513, 15), 13, Qt::AlignLeft | Qt::AlignTop,
             index.data(TOpenUIForm::UiDescription).toString());
    drawText(p, item, QRect(94, 35, 329, 15), 13, Qt::AlignLeft | Qt::AlignVCenter,
             index.data(TOpenUIForm::UiAuthor).toString());
    drawText(p, item, QRect(422, 35, 185, 15), 13, Qt::AlignRight | Qt::AlignVCenter,
             index.data(TOpenUIForm::UiVersion).toString());
    p.restore();
}

QSize TOpenUiItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is the same for every index, which setUniformItemSizes on the list relies on: the
    // view measures one item and uses that size for all.
    return QSize(option.rect.width(), kItemHeight + 2 * kItemGap);
}

TOpenUIForm::TOpenUIForm(TMainModule &module, QWidget *owner) : QDialog(owner), m_module(module)
{
    setObjectName(QStringLiteral("OpenUIForm"));
    setWindowTitle(QStringLiteral("Open UI"));
    // 681 x 993 where the screen has room; on a smaller one the list
    // scrolls and the button bar stays in sight.
    pn::look::resizeToFit(this, QSize(681, 993));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *listHost = new QVBoxLayout;
    listHost->setContentsMargins(20, 20, 20, 10);
    ListViewUI = new QListWidget(this);
    ListViewUI->setObjectName(QStringLiteral("ListViewUI"));
    // setItemDelegate does not take ownership; the list as parent is what deletes the delegate.
    ListViewUI->setItemDelegate(new TOpenUiItemDelegate(ListViewUI));
    ListViewUI->setUniformItemSizes(true);
    ListViewUI->setFrameShape(QFrame::NoFrame);
    {
        // The list shows the dialog's own background under its items.
        QPalette see = ListViewUI->palette();
        see.setColor(QPalette::Base, see.color(QPalette::Window));
        ListViewUI->setPalette(see);
    }
    listHost->addWidget(ListViewUI);
    lab_empty = new QLabel(this);
    lab_empty->setObjectName(QStringLiteral("lab_empty"));
    lab_empty->setAlignment(Qt::AlignCenter);
    lab_empty->setWordWrap(true);
    {
        QFont font = lab_empty->font();
        font.setPixelSize(18);
        lab_empty->setFont(font);
        QPalette look = lab_empty->palette();
        look.setColor(QPalette::WindowText, kItemText);
        lab_empty->setPalette(look);
    }
    lab_empty->hide();
    // The label shares the layout with the list. A hidden widget takes no room there, so whichever
    // of the two is visible fills the space.
    listHost->addWidget(lab_empty, 1);
    layout->addLayout(listHost, 1);

    rect_bottom = new QWidget(this);
    rect_bottom->setObjectName(QStringLiteral("rect_bottom"));
    rect_bottom->setFixedHeight(57);
    pn::look::paintArea(rect_bottom, QColor(0x0F, 0x12, 0x14), pn::designerlook::kLightText);
    auto *bar = new QHBoxLayout(rect_bottom);
    btn_open = barButton(QStringLiteral("btn_open"), QStringLiteral("Open"), rect_bottom);
    btn_new = barButton(QStringLiteral("btn_new"), QStringLiteral("New"), rect_bottom);
    btn_cancel = barButton(QStringLiteral("btn_cancel"), QStringLiteral("Cancel"), rect_bottom);
    bar->addWidget(btn_open);
    bar->addWidget(btn_new);
    bar->addStretch(1);
    bar->addWidget(btn_cancel);
    layout->addWidget(rect_bottom);

    connect(ListViewUI, &QListWidget::itemClicked, this, &TOpenUIForm::ListViewUIItemClick);
    // A choice by the arrow keys is a choice too; Open must not find none.
    connect(ListViewUI, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> chosen = ListViewUI->selectedItems();
        if (!chosen.isEmpty())
            ListViewUIItemClick(chosen.constFirst());
    });
    // So is the row the keyboard stands on, selected or not: Open and
    // Return take the row the user sees marked.
    connect(ListViewUI, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *current) {
        if (current)
            ListViewUIItemClick(current);
    });
    connect(ListViewUI, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // The order matters: FileName must hold this row's file before btn_openClick closes the
        // dialog.
        ListViewUIItemClick(item);
        btn_openClick();
    });
    connect(btn_open, &QPushButton::clicked, this, &TOpenUIForm::btn_openClick);
    connect(btn_new, &QPushButton::clicked, this, &TOpenUIForm::btn_newClick);
    connect(btn_cancel, &QPushButton::clicked, this, &TOpenUIForm::btn_cancelClick);
}

bool TOpenUIForm::Execute()
{
    const pn::Status loaded = LoadUiList(pn::uiLibraryPath(m_module.DataFolder));
    if (!loaded) {
        PnLog().Error(QStringLiteral("[Open UI] ") + loaded.error());
        // This dialog is not on screen yet, so the message belongs to the parent window.
        m_module.Dialogs().ShowMessage(parentWidget(), loaded.error());
        return false;
    }
    // Chosen from the start: Return opens a panel at once, and a list of
    // one needs no arrow key (which would not move) to have a choice.
    if (ListViewUI->count() > 0) {
        // This fires currentItemChanged, so FileName is filled before the dialog appears.
        ListViewUI->setCurrentRow(0);
        ListViewUI->setFocus();
    } else {
        btn_new->setFocus();
    }
    return m_module.Dialogs().Execute(*this);
}

pn::Status TOpenUIForm::LoadUiList(const QString &path)
{
    // Emptying the list and undoing showEmpty first lets a second load start clean, without
    // doubled rows or an old notice.
    ListViewUI->clear();
    lab_empty->hide();
    ListViewUI->show();
    PnLog().Debug(QStringLiteral("Loading UI Library: ") + path);
    // No file yet is what PnServer starts a fresh data folder with: an
    // empty library, which a new library UI begins.
    if (!QFileInfo::exists(path)) {
        showEmpty(QStringLiteral("The UI library is empty: it has no file yet (") + QFileInfo(path).fileName()
                  + QStringLiteral(").\nNew begins it with a UI of your own."));
        // An empty Status means success, so Execute still opens the dialog, with the focus on New.
        return {};
    }
    const pn::UiLibraryRead read = pn::readUiLibrary(path);
    // Missing counts as a failure here, since the file was already found to exist above.
    if (read.state == pn::UiLibraryRead::State::Unreadable || read.state == pn::UiLibraryRead::State::Missing)
        return pn::Status::failure(QStringLiteral("Can't read the UI library ") + path + QStringLiteral(": ")
                                   + read.error);
    if (read.state != pn::UiLibraryRead::State::Loaded)
        return {}; // not an object: nothing to list

    for (auto it = read.library.begin(); it != read.library.end(); ++it) {
        const pn::Json &entry = it.value();
        if (!entry.is_object())
            continue;
        // Giving the list as parent appends the item at once and hands over ownership, so the row
        // stays even when a later step fails. The keys are read in order: an entry without
        // "version" keeps its name, file name and description, but gets no author and no icon.
        auto *item = new QListWidgetItem(ListViewUI);
        try {
            const QString name = entryText(entry, "name");
            item->setData(Qt::DisplayRole, name); // keyboard search
            item->setData(UiName, name);
            item->setData(UiFileName, entryText(entry, "filename"));
            item->setData(UiDescription, entryText(entry, "description"));
            item->setData(UiVersion, QString(QStringLiteral("Version: ") + entryText(entry, "version")));
            item->setData(UiAuthor, QString(QStringLiteral("Author: ") + entryText(entry, "author")));
        } catch (const std::exception &e) {
            PnLog().Info(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()));
            continue;
        }
        const std::optional<QString> icon = pn::uiEntryText(entry, "icon");
        // An empty icon text means no picture and passes silently. A missing key, or text that
        // does not decode to a picture, is reported; the row stays and the loop goes on.
        if (icon && icon->isEmpty())
            continue;
        const QImage image = icon ? decodeIcon(*icon) : QImage();
        if (image.isNull()) {
            m_module.Dialogs().ShowMessage(this, QStringLiteral("Error loading icon."));
            continue;
        }
        item->setData(UiImage, image);
    }
    // Also reached when the file has members but none of them is an object, since those are
    // skipped without a row.
    if (ListViewUI->count() == 0)
        showEmpty(QStringLiteral("The UI library is empty.\nNew adds a UI of your own to it."));
    return {};
}

void TOpenUIForm::ListViewUIItemClick(QListWidgetItem *item)
{
    // An entry that failed before its "filename" was stored has no such role, and FileName then
    // becomes empty.
    if (item)
        FileName = item->data(UiFileName).toString();
}

void TOpenUIForm::btn_openClick()
{
    if (ListViewUI->count() == 0) {
        // Nothing to open: the dialog stays, with New at hand.
        m_module.Dialogs().ShowMessage(this, QStringLiteral("The UI library is empty: there is no UI to open. "
                                                            "New makes one."));
        return;
    }
    // Cleared so that a New from an earlier run of the same object does not count for this one.
    NewChosen = false;
    accept();
}

void TOpenUIForm::showEmpty(const QString &text)
{
    lab_empty->setText(text);
    ListViewUI->hide();
    lab_empty->show();
}

void TOpenUIForm::btn_newClick()
{
    // FileName still holds the marked row's file at this point; the flag is what tells the caller
    // not to open it.
    NewChosen = true;
    accept();
}

void TOpenUIForm::btn_cancelClick()
{
    NewChosen = false;
    reject();
}

TPnQuestionForm::TPnQuestionForm(const QString &caption, const QString &message, QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("QuestionForm"));
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    lab_message = QuestionMessage(message, this);
    layout->addWidget(lab_message, 1);

    rect_bottom = QuestionBar(this);
    // The cast is unchecked: it holds only as long as QuestionBar gives its widget a QHBoxLayout.
    auto *bar = static_cast<QHBoxLayout *>(rect_bottom->layout());
    btn_yes = barButton(QStringLiteral("btn_yes"), QStringLiteral("Yes"), rect_bottom);
    btn_no = barButton(QStringLiteral("btn_no"), QStringLiteral("No"), rect_bottom);
    bar->addStretch(1);
    bar->addWidget(btn_yes);
    bar->addWidget(btn_no);
    layout->addWidget(rect_bottom);
    // Return pressed right after opening answers No, and Escape rejects as well, so Yes takes a
    // deliberate choice.
    btn_no->setDefault(true);

    connect(btn_yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_no, &QPushButton::clicked, this, &QDialog::reject);
}
