/*
 * Shows the library of UI panels and lets the user add, update, delete or edit them. The panel
 * files lie in the ui folder, while a JSON library file describes them; the window holds a copy of
 * that library in m_library and a queue of its own edits in m_changes. Each edit goes into both,
 * then SaveManagerFile replays the queue on the file as it is at that moment. The list is refilled
 * from m_library after an edit. Execute must load the library first, since nothing is listed or
 * saved while m_libraryValid is false.
 */
#include "server/windows/UiManagerWin.h"

#include "server/windows/AskQuestion.h"
#include "server/windows/PnHoverLabel.h"
#include "server/windows/ServerLook.h"
#include "server/core/ServerLog.h"

#include "common/DataFolder.h"
#include "common/TextUtil.h"
#include "common/UiLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// Row height in pixels, given both by the delegate and by each item. The offsets in paint rely on
// it: the icon spans 18 to 82 from the row's top.
constexpr int kItemHeight = 100;

// The windows open now, on the main thread; the program's end reaches them
// through this while their own loops may never run again.
std::vector<TUiManagerForm *> &openWindows()
{
    // Forms add themselves in the constructor and leave in the destructor; the pointers are not
    // owned here.
    static std::vector<TUiManagerForm *> windows;
    return windows;
}

// Item data beside the text (the entry's name).
enum ItemRole {
    KeyRole = Qt::UserRole, // the member key, to find the entry again
    DescriptionRole,
    VersionRole,
    AuthorRole,
    IconRole,
};

QFont listFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(19);
    return f;
}

// Copies through a temporary file renamed over the target, so a device
// being served the old panel never reads half a file.
pn::Status copyPanelFile(const QString &source, const QString &target)
{
    // Every early return leaves the target as it was, because a QSaveFile destroyed without commit
    // discards its temporary file.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return pn::Status::failure(in.errorString());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return pn::Status::failure(out.errorString());
    QByteArray chunk;
    // Reads 64 KiB at a time (1 << 16 is 65536), so a large panel is never held whole in memory.
    while (!(chunk = in.read(1 << 16)).isEmpty())
        if (out.write(chunk) != chunk.size())
            return pn::Status::failure(out.errorString());
    // An empty chunk means the end of the file or a failed read; without this check a half-read
    // source would be committed as a full copy.
    if (in.error() != QFileDevice::NoError)
        return pn::Status::failure(in.errorString());
    // The rename happens here, so a failure at this point still means that the target was not
    // replaced.
    if (!out.commit())
        return pn::Status::failure(out.errorString());
    return {};
}

bool sameFile(const QString &a, const QString &b)
{
    // Canonical paths resolve links and "..", so two spellings of one file match. The path is
    // empty for a file that does not exist; the test for it keeps two missing files from counting
    // as the same.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

QSize TUiLibraryItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The width is only the one offered; the height is what sets the row.
    return {option.rect.width(), kItemHeight};
}

void TUiLibraryItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using namespace pn::serverlook;
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    // The view hands the same painter to row after row, so pen, font and hints are put back at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillRect(r, selected ? kSelectedRow : kArea);

    // An entry whose icon could not be decoded holds a null image; its place stays blank and the
    // texts keep their position.
    const QImage icon = index.data(IconRole).value<QImage>();
    if (!icon.isNull())
        painter->drawImage(QRect(r.left() + 8, r.top() + 18, 64, 64), icon);

    // Texts that don't fit end in "…" before the row's right margin.
    const int left = r.left() + 104;
    // In a row 760 wide that starts at 0, the texts run from 104 to 745, which leaves 641 pixels.
    const int right = r.right() - 14;
    // Draws one line of text: simplified turns line breaks and runs of spaces into single spaces,
    // and a row too narrow for the text gives width 0 rather than a negative one.
    auto drawLine = [painter](const QFont &font, int x, int y, int width, const QString &text) {
        painter->setFont(font);
        const QFontMetrics metrics(font);
        painter->drawText(QRect(x, y, std::max(0, width), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                          metrics.elidedText(text.simplified(), Qt::ElideRight, std::max(0, width)));
    };
    painter->setPen(selected ? kSelectedText : kText);
    QFont font = listFont();
    drawLine(font, left, r.top() + 6, right - left, index.data(Qt::DisplayRole).toString());
    // Measured with the name's font, before the size changes below, to place the description under
    // the name.
    const int h = QFontMetrics(font).boundingRect(QStringLiteral("TEST")).height();

    // A point size replaces the pixel size set by listFont.
    font.setPointSize(11);
    drawLine(font, left, r.top() + h + 14, right - left, index.data(DescriptionRole).toString());

    font.setPointSize(10);
    const QFontMetrics small(font);
    const QString version = QStringLiteral("Version ") + index.data(VersionRole).toString();
    // The version takes at most half the text width, so a long one can't push the author out: of
    // 641 pixels it gets up to 320, and the author has the rest less a gap of 14.
    const int versionWidth = std::min(small.horizontalAdvance(version), (right - left) / 2);
    // Counted up from the row's bottom, so version and author share one line whatever the height
    // of the texts above.
    const int y = r.bottom() - small.height() - 8;
    drawLine(font, right - versionWidth, y, versionWidth, version);
    drawLine(font, left, y, right - versionWidth - 14 - left,
             QStringLiteral("Author: ") + index.data(AuthorRole).toString());

    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(kLine);
    // Drawn inside the row, two pixels above its bottom, so the next row's background does not
    // cover it.
    painter->drawLine(r.left() - 5, r.bottom() - 2, r.right() - 5, r.bottom() - 2);
    painter->restore();
}

TUiManagerForm::TUiManagerForm(const QString &dataFolder, const QString &programDir, QWidget *owner)
    : QDialog(owner), m_dataFolder(dataFolder), m_uiFolder(pn::uiFolderPath(dataFolder)), m_programDir(programDir)
{
    setWindowTitle(QStringLiteral("UI Manager"));
    setObjectName(QStringLiteral("UiManagerForm"));
    pn::look::paintArea(this, pn::serverlook::kDialog, pn::serverlook::kText);
    // 787 x 961 where the screen has room; the list scrolls on a smaller one.
    pn::look::resizeToFit(this, QSize(787, 961));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    PanelBar = new QWidget(this);
    PanelBar->setObjectName(QStringLiteral("PanelBar"));
    PanelBar->setFixedHeight(57);
    pn::look::paintArea(PanelBar, pn::serverlook::kBar, pn::serverlook::kText);
    auto *bar = new QHBoxLayout(PanelBar);
    lab_add = new TPnHoverLabel(QStringLiteral("Add"), true, PanelBar);
    lab_add->setObjectName(QStringLiteral("lab_add"));
    lab_delete = new TPnHoverLabel(QStringLiteral("Delete UI"), true, PanelBar);
    lab_delete->setObjectName(QStringLiteral("lab_delete"));
    lab_close = new TPnHoverLabel(QStringLiteral("Close"), true, PanelBar);
    lab_close->setObjectName(QStringLiteral("lab_close"));
    for (TPnHoverLabel *l : {lab_add, lab_delete, lab_close}) {
        QFont f = l->font();
        f.setPixelSize(21);
        l->setFont(f);
    }
    bar->addWidget(lab_add);
    bar->addWidget(lab_delete);
    bar->addStretch(1);
    bar->addWidget(lab_close);
    outer->addWidget(PanelBar);

    Shape1 = new QWidget(this);
    Shape1->setFixedHeight(2);
    pn::look::paintArea(Shape1, pn::serverlook::kLine, pn::serverlook::kText);
    outer->addWidget(Shape1);

    ListBoxUiInfo = new QListWidget(this);
    ListBoxUiInfo->setObjectName(QStringLiteral("ListBoxUiInfo"));
    // The view does not take ownership of a delegate; making the list its parent is what frees it.
    ListBoxUiInfo->setItemDelegate(new TUiLibraryItemDelegate(ListBoxUiInfo));
    ListBoxUiInfo->setFrameShape(QFrame::NoFrame);
    {
        QPalette p = ListBoxUiInfo->palette();
        p.setColor(QPalette::Base, pn::serverlook::kArea);
        p.setColor(QPalette::Text, pn::serverlook::kText);
        ListBoxUiInfo->setPalette(p);
    }
    ListBoxUiInfo->setFont(listFont());
    // Lets the view measure one row and use that for the rest, which holds only while all rows are
    // kItemHeight high.
    ListBoxUiInfo->setUniformItemSizes(true);
    ListBoxUiInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    outer->addWidget(ListBoxUiInfo, 1);

    PopupMenu1 = new QMenu(this);
    Memu_Update = PopupMenu1->addAction(QStringLiteral("Update"));
    Memu_Update->setObjectName(QStringLiteral("Memu_Update"));
    Edit1 = PopupMenu1->addAction(QStringLiteral("Edit"));
    Edit1->setObjectName(QStringLiteral("Edit1"));

    connect(lab_add, &TPnHoverLabel::clicked, this, [this] { btn_add_uiClick(); });
    connect(lab_delete, &TPnHoverLabel::clicked, this, [this] { btn_remove_uiClick(); });
    connect(lab_close, &TPnHoverLabel::clicked, this, [this] { btn_closeClick(); });
    connect(Memu_Update, &QAction::triggered, this, [this] { Memu_UpdateClick(); });
    connect(Edit1, &QAction::triggered, this, [this] { Edit1Click(); });
    // The position comes in viewport coordinates, so it is mapped from the viewport and not from
    // the list widget.
    connect(ListBoxUiInfo, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PopupMenu1->popup(ListBoxUiInfo->viewport()->mapToGlobal(pos));
    });
    openWindows().push_back(this);
}

TUiManagerForm::~TUiManagerForm()
{
    // Without this SaveOpenWindows would reach a form that is already gone.
    std::erase(openWindows(), this);
}

void TUiManagerForm::SaveOpenWindows()
{
    for (TUiManagerForm *w : openWindows()) {
        // Caught for each window, so one that throws doesn't keep the others from being saved.
        try {
            if (!w->m_changes.empty())
                w->SaveManagerFile();
        } catch (const std::exception &e) {
            LogError(QStringLiteral("[JSON Save to file] "), e);
        }
    }
}

QString TUiManagerForm::DesignerProgram() const
{
    // The designer is looked for in the program folder given to the constructor, not on the search
    // path.
    return QDir(m_programDir).filePath(QStringLiteral("PnDesigner"));
}

bool TUiManagerForm::Execute()
{
    const QString path = pn::uiLibraryPath(m_dataFolder);
    pn::UiLibraryRead read = pn::readUiLibrary(path);
    m_library = std::move(read.library);
    // While this is false the list stays empty and SaveManagerFile refuses to write, so a library
    // that could not be read is not overwritten.
    m_libraryValid = read.ok();
    if (read.state == pn::UiLibraryRead::State::Missing)
        LogInfo(QStringLiteral("Manager CFG file not found: ") + path);
    else if (!read.ok())
        LogError(QStringLiteral("[Loading Manager JSON] "), read.error);
    FillList();
    // Blocks until the window closes or the program ends; done runs inside this call and does the
    // normal save.
    const bool ok = exec() == QDialog::Accepted;
    // The loop ended without the window closing: the program is ending. A
    // panel file deleted or copied already must not stay out of step with
    // the library.
    if (!m_closed && !m_changes.empty())
        SaveManagerFile();
    return ok;
}

void TUiManagerForm::FillList()
{
    // Also drops the selection, so after a refill the user has to pick an entry again before the
    // next action on it.
    ListBoxUiInfo->clear();
    if (!m_libraryValid)
        return;
    for (auto it = m_library.begin(); it != m_library.end(); ++it) {
        const pn::Json &entry = it.value();
        // A member that is no object is passed over without a log line; the ones after it are
        // still shown.
        if (!entry.is_object())
            continue;
        const QString key = pn::fromStd(it.key());
        const auto name = pn::uiEntryText(entry, "name");
        if (!name) {
            // Like a broken list, the entries after a bad one are not shown.
            LogError(QStringLiteral("[JSON Add Pair] "), QStringLiteral("entry \"") + key + QStringLiteral("\" has no \"name\""));
            return;
        }
        // Made without a parent; addItem below hands it to the list, and clear deletes it.
        auto *item = new QListWidgetItem(*name);
        // The key and not a pointer is stored, because m_library may be replaced while the item is
        // still shown.
        item->setData(KeyRole, key);
        item->setData(DescriptionRole, pn::uiEntryText(entry, "description").value_or(QString()));
        item->setData(VersionRole, pn::uiEntryText(entry, "version").value_or(QString()));
        item->setData(AuthorRole, pn::uiEntryText(entry, "author").value_or(QString()));
        item->setData(IconRole, entryIcon(key, pn::uiEntryText(entry, "icon").value_or(QString())));
        item->setSizeHint(QSize(0, kItemHeight));
        ListBoxUiInfo->addItem(item);
    }
}

QImage TUiManagerForm::entryIcon(const QString &key, const QString &iconText)
{
    QImage icon;
    QString why;
    // Strict decoding: one character outside base64 makes the result false instead of being
    // skipped, so damaged text is reported as such.
    const auto decoded = QByteArray::fromBase64Encoding(iconText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (iconText.isEmpty())
        why = QStringLiteral("the icon is empty");
    else if (!decoded || !icon.loadFromData(*decoded, "PNG"))
        why = QStringLiteral("the icon is not a base64 PNG picture");
    // Once per entry and icon, not at every repaint of the list.
    if (!why.isEmpty() && !(m_iconReported.contains(key) && m_iconReported.value(key) == iconText)) {
        // Keeping the icon text beside the key means that a refill stays quiet about the same bad
        // icon, while a different bad icon for that entry is logged again.
        m_iconReported.insert(key, iconText);
        LogError(QStringLiteral("[Loading ICON] "), key + QStringLiteral(": ") + why);
    }
    // Null when the text was empty or did not decode; the delegate then draws no picture.
    return icon;
}

void TUiManagerForm::AddUiInfo(const QString &path)
{
    const pn::PanelHeaderRead read = pn::readPanelHeader(path);
    if (!read.ok())
        LogError(QStringLiteral("[Loading UI JSON] "), read.error);
    // The bare file name serves as the entry's key, so adding a panel of the same name again
    // addresses the same entry.
    const QString fileName = QFileInfo(path).fileName();
    const pn::Json entry = pn::uiLibraryEntry(read.header, fileName);
    // Goes into the window's own copy first, so the list can show the entry even when the save
    // below fails.
    const pn::Status put = m_libraryValid
        ? pn::putUiLibraryEntry(m_library, fileName, entry)
        : pn::Status::failure(QStringLiteral("the UI library is not a JSON object"));
    if (!put) {
        LogError(QStringLiteral("[JSON Add Pair] "), put.error());
        return;
    }
    // Queued only after the entry was accepted; if the save fails it stays in the queue, and the
    // next save tries it again.
    m_changes.push_back({fileName, entry});
    // Devices asking for the list from now on are offered the panel.
    SaveManagerFile();
}

bool TUiManagerForm::SaveManagerFile()
{
    if (!m_libraryValid) {
        LogError(QStringLiteral("[JSON Save to file] "),
                 QStringLiteral("the UI library was not a JSON object when loaded; the file is left as it was"));
        return false;
    }
    // The designer may have registered panels since the window opened: the
    // file as it is now takes this window's own changes, in their order.
    const QString path = pn::uiLibraryPath(m_dataFolder);
    // If the file can't be read now, nothing is written and the queue is kept.
    pn::UiLibraryRead now = pn::readUiLibrary(path);
    if (!now.ok()) {
        LogError(QStringLiteral("[JSON Save to file] "),
                 now.error + QStringLiteral("; the file is left as it was"));
        return false;
    }
    pn::Json library = std::move(now.library);
    // With A and B loaded here, C added by the designer since and A deleted in this window, the
    // file ends with B and C. Order matters when one key is changed twice: added and then deleted
    // must end as deleted. An entry without a value stands for a deletion.
    for (const Change &change : m_changes) {
        if (change.entry)
            pn::putUiLibraryEntry(library, change.key, *change.entry);
        else
            pn::removeUiLibraryEntry(library, change.key);
    }
    const pn::Status saved = pn::writeUiLibrary(path, library);
    if (!saved) {
        LogError(QStringLiteral("[JSON Save to file] "), saved.error());
        return false;
    }
    // Only after a successful write does the window take over the merged library and empty its
    // queue. Replacing m_library invalidates any pointer got from selectedEntry, so callers must
    // copy what they need before saving.
    m_library = std::move(library);
    m_changes.clear();
    return true;
}

// Accepting and rejecting the dialog both end here, so each way of closing it saves.
void TUiManagerForm::done(int result)
{
    // Tells Execute that the window closed by itself and that the save was already tried, so it
    // does not save a second time.
    m_closed = true;
    SaveManagerFile();
    QDialog::done(result);
}

const pn::Json *TUiManagerForm::selectedEntry() const
{
    const QListWidgetItem *item = ListBoxUiInfo->currentItem();
    // A list can have a current item that isn't selected; only a highlighted row counts, so an
    // action never hits an entry the user doesn't see marked.
    if (!item || !item->isSelected() || !m_libraryValid)
        return nullptr;
    const auto it = m_library.find(pn::toStd(item->data(KeyRole).toString()));
    // Points into m_library and is valid only until that is changed or replaced; null when the key
    // is no longer there.
    return it == m_library.end() ? nullptr : &*it;
}

QString TUiManagerForm::entryPanelPath(const pn::Json &entry, const QString &context) const
{
    // A missing file name becomes an empty string and takes the same check as any other. Callers
    // must treat an empty result as refused and stop; the context is the prefix of the log line.
    const QString fileName = pn::uiEntryText(entry, "filename").value_or(QString());
    if (!pn::isPlainFileName(fileName)) {
        // A stored name must not lead out of the ui folder.
        LogError(context, QStringLiteral("refused file name \"") + fileName + QStringLiteral("\": not a plain file name"));
        return {};
    }
    return QDir(m_uiFolder).filePath(fileName);
}

void TUiManagerForm::btn_add_uiClick()
{
    QString source;
    try {
        QFileDialog OpenDialogUi(this);
        OpenDialogUi.setObjectName(QStringLiteral("OpenDialogUi"));
        // Uses Qt's own file dialog, so it follows the application's palette like the other
        // windows.
        OpenDialogUi.setOption(QFileDialog::DontUseNativeDialog);
        OpenDialogUi.setFileMode(QFileDialog::ExistingFile);
        OpenDialogUi.setNameFilters({QStringLiteral("Panelon UI (*.pnu)"), QStringLiteral("All (*)")});
        if (OpenDialogUi.exec() != QDialog::Accepted || OpenDialogUi.selectedFiles().isEmpty()) {
            FillList();
            return;
        }
        source = OpenDialogUi.selectedFiles().constFirst();
        // Only the last part of the chosen path is kept; it names both the copy in the ui folder
        // and the library entry.
        const QString fileName = QFileInfo(source).fileName();
        const QString target = QDir(m_uiFolder).filePath(fileName);
        // The folder is made only for an accepted name; a refused one becomes a failed status,
        // which skips the copy and reaches the message below.
        pn::Status copied = pn::isPlainFileName(fileName)
            ? pn::ensureFolder(m_uiFolder)
            : pn::Status::failure(QStringLiteral("not a plain file name: ") + fileName);
        // A file chosen from the ui folder is already the library's copy;
        // copying it onto itself could only destroy it.
        if (copied && !sameFile(source, target))
            copied = copyPanelFile(source, target);
        // No entry is added for a file that did not arrive, so the library doesn't list a panel
        // without its file.
        if (!copied) {
            LogError(QStringLiteral("[Copying File] "), source + QStringLiteral(": ") + copied.error());
            QMessageBox::warning(this, QStringLiteral("UI Manager"), QStringLiteral("Error Copying File: ") + source);
            return;
        }
        // The header is read from the copy in the ui folder, the file that the entry names, and
        // not from the chosen source.
        AddUiInfo(target);
    } catch (const std::exception &e) {
        // Logged and not passed on, so the list below is still refilled.
        LogError(QStringLiteral("[JSON Add Pair] "), e);
    }
    FillList();
}

void TUiManagerForm::btn_remove_uiClick()
{
    try {
        const pn::Json *entry = selectedEntry();
        if (!entry)
            return;
        // Worked out before the question, so an entry with a refused file name can be neither
        // confirmed nor deleted.
        const QString path = entryPanelPath(*entry, QStringLiteral("[IniFile] "));
        if (path.isEmpty())
            return;
        // AddUiInfo stores entries under their file name, so this is the key to remove.
        const QString fileName = QFileInfo(path).fileName();
        // Copied out because the entry pointer is no longer usable once the removal below has run.
        const QString name = pn::uiEntryText(*entry, "name").value_or(QString());
        if (!AskQuestion(this,
                         QStringLiteral("Delete ") + name + QStringLiteral("? \nThis removes UI from list and delete the file."),
                         QStringLiteral("Remove")))
            return;
        pn::removeUiLibraryEntry(m_library, fileName);
        // No value marks a deletion, which SaveManagerFile then repeats on the file's current
        // content.
        m_changes.push_back({fileName, std::nullopt});
        // Out of the list devices are offered before its file goes.
        SaveManagerFile();
        QFile file(path);
        // A file that is already gone is no error: the entry goes either way. If the removal
        // fails, the file stays in the folder without an entry and only the log tells.
        if (file.exists() && !file.remove())
            LogError(QStringLiteral("[IniFile] "), path + QStringLiteral(": ") + file.errorString());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[IniFile] "), e);
    }
    FillList();
}

void TUiManagerForm::btn_closeClick()
{
    // Accepting runs done, which saves, and makes Execute return true.
    accept();
}

void TUiManagerForm::Memu_UpdateClick()
{
    try {
        const pn::Json *entry = selectedEntry();
        if (!entry)
            return;
        const QString path = entryPanelPath(*entry, QStringLiteral("[Updating UI Inforamtion] "));
        if (!path.isEmpty()) {
            LogInfo(QStringLiteral("UpdateFile: ") + path);
            // Takes the same path as adding but without the copy: the header of the file in the ui
            // folder is read again and its entry rewritten, which picks up changes made to the
            // panel there.
            AddUiInfo(path);
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[Updating UI Inforamtion] "), e);
    }
    // Refills also after a failure, so the list shows what m_library holds.
    FillList();
}

void TUiManagerForm::Edit1Click()
{
    try {
        const QString program = DesignerProgram();
        const pn::Json *entry = selectedEntry();
        if (!entry)
            return;
        const QString path = entryPanelPath(*entry, QStringLiteral("[Opening Editor] "));
        // Without the designer in the program folder the click does nothing and logs nothing.
        if (path.isEmpty() || !QFileInfo(program).isFile())
            return;
        // The path travels as one argument, never through a shell.
        if (!QProcess::startDetached(program, {path}))
            LogError(QStringLiteral("[Opening Editor] "), QStringLiteral("could not start ") + program);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[Opening Editor] "), e);
    }
}
