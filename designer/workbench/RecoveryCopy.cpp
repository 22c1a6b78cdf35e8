#include "designer/workbench/RecoveryCopy.h"
#include "common/DataFolder.h"
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "designer/model/PnProjectContainer.h"
#include "designer/workbench/DialogBar.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/MainWin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace pn::recovery {

namespace {

const QString kFolder = QStringLiteral("unsaved-work");
const QString kExtension = QStringLiteral(".pnu");
const std::string kLead = "unsaved_work";
// The pair an earlier version kept in the data folder itself.
const QString kLegacyCopy = QStringLiteral("unsaved-work.pnu");
const QString kLegacyNote = QStringLiteral("unsaved-work.cfg");

QString lockPath(const QString &copy)
{
    return copy + QStringLiteral(".lock");
}

// Reads the first member of a document and stops: the lead of a copy is
// all that is wanted, however large the panel after it.
class LeadReader final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return scalar(Json()); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t &) override { return scalar(value); }
    bool string(string_t &value) override { return scalar(value); }
    bool binary(binary_t &) override { return scalar(Json()); }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override
    {
        // An array at the top, or as the lead, is not a copy's.
        if (m_depth < 2)
            return false;
        return open();
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t &name) override
    {
        if (m_depth == 1) {
            // The lead comes first or not at all.
            if (m_sawFirstKey || name != kLead)
                return false;
            m_sawFirstKey = true;
        } else if (m_depth == 2) {
            m_key = name;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override
    {
        m_error = QString::fromUtf8(e.what());
        return false;
    }

    bool complete = false; // the lead was read whole
    Json lead = Json::object();
    // Why the text could not be read; empty when it could.
    const QString &parseError() const { return m_error; }

private:
    bool scalar(Json value)
    {
        // A plain value at the top, or as the lead, is not a copy's.
        if (m_depth < 2)
            return false;
        if (m_depth == 2)
            lead[m_key] = std::move(value);
        return true;
    }
    bool open()
    {
        ++m_depth;
        // Only the lead's own members are kept; deeper ones are passed over.
        return m_depth <= kMaxJsonDepth;
    }
    bool close()
    {
        --m_depth;
        if (m_depth == 1) {
            complete = true;
            return false;
        }
        return m_depth > 0;
    }

    int m_depth = 0;
    bool m_sawFirstKey = false;
    std::string m_key;
    QString m_error;
};

Result<Origin> failure(const QString &why)
{
    return Result<Origin>::failure(why);
}

// Locks the copy for this window. False, counted or named in the claim,
// when another window holds it or it can't be locked; false as well when
// its holder saved or discarded it meanwhile.
bool lockCopy(const QString &path, TFileLock &lock, Claim &claim)
{
    QString error;
    switch (lock.acquire(lockPath(path), &error)) {
    case TFileLock::Outcome::Acquired:
        break;
    case TFileLock::Outcome::HeldElsewhere:
        ++claim.heldElsewhere;
        return false;
    case TFileLock::Outcome::Failed:
        claim.refused << error;
        return false;
    }
    if (!QFileInfo::exists(path)) {
        lock.releaseAndRemove();
        return false;
    }
    return true;
}

// Writes a new copy of the old-style pair and removes the pair, under a
// lock so that two windows starting together do it once. The new copy is
// held by this window.
void takeOverLegacyPair(const QString &dataFolder, Claim &claim)
{
    const QString copy = QDir(dataFolder).filePath(kLegacyCopy);
    const QString notePath = QDir(dataFolder).filePath(kLegacyNote);
    if (!QFileInfo::exists(copy))
        return;
    TFileLock lock;
    if (!lockCopy(copy, lock, claim))
        return;
    auto bytes = readFileBytes(copy, kMaxProjectFileBytes);
    auto panel = bytes ? parseJson(bytes.value()) : Result<Json>::failure(bytes.error());
    if (!panel || !panel->is_object()) {
        claim.refused << copy + QStringLiteral(" can't be read as a kept copy: ")
                             + (panel ? QStringLiteral("it is not a project") : panel.error());
        lock.releaseAndRemove();
        return;
    }
    // The note: name=value lines; a missing or unreadable one gives a copy
    // that stands for no file, saved only where the user then chooses.
    Origin origin;
    TPnSettings note;
    if (note.LoadFromFile(notePath)) {
        origin.projectName = note.ReadString(QStringLiteral("name"), QString());
        origin.fileName = note.ReadString(QStringLiteral("file"), QString());
        origin.library = note.ReadBool(QStringLiteral("library"));
    }
    const auto name = panel->find("name");
    if (origin.projectName.isEmpty() && name != panel->end() && name->is_string())
        origin.projectName = QString::fromStdString(name->get<std::string>());
    origin.kept = QFileInfo(copy).lastModified();
    Result<KeptCopy> fresh = newCopy(dataFolder);
    Status written = fresh ? fresh.value().write(std::move(panel.value()), origin) : Status::failure(fresh.error());
    if (!written) {
        claim.refused << copy + QStringLiteral(" stays where it is: ") + written.error();
        if (fresh)
            fresh.value().discard();
        lock.releaseAndRemove();
        return;
    }
    // Only once the new copy is whole.
    QFile::remove(copy);
    QFile::remove(notePath);
    lock.releaseAndRemove();
    PnLog().Info(QStringLiteral("[Unsaved work] the kept copy ") + copy + QStringLiteral(" is now ")
                 + fresh->path());
    claim.copies.push_back(std::move(fresh.value()));
}

} // namespace

QString copiesFolder(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(kFolder);
}

Result<Origin> readOrigin(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return failure(QStringLiteral("it is not a file"));
    if (info.size() == 0)
        return failure(QStringLiteral("it is empty"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(file.errorString());
    const uchar *data = file.map(0, file.size());
    if (!data)
        return failure(file.errorString());
    const auto *begin = reinterpret_cast<const char *>(data);
    LeadReader reader;
    Json::sax_parse(begin, begin + file.size(), &reader);
    if (!reader.complete) {
        if (!reader.parseError().isEmpty())
            return failure(QStringLiteral("it is damaged (") + reader.parseError() + u')');
        return failure(QStringLiteral("it is not a kept copy of unsaved work"));
    }
    const Json &lead = reader.lead;
    const auto text = [&lead](const char *name) -> const Json * {
        const auto it = lead.find(name);
        return it != lead.end() && it->is_string() ? &*it : nullptr;
    };
    const auto library = lead.find("library");
    if (!text("name") || !text("file") || library == lead.end() || !library->is_boolean())
        return failure(QStringLiteral("what it stands for can't be read"));
    Origin origin;
    origin.projectName = QString::fromStdString(text("name")->get<std::string>());
    origin.fileName = QString::fromStdString(text("file")->get<std::string>());
    origin.library = library->get<bool>();
    if (const Json *kept = text("kept"))
        origin.kept = QDateTime::fromString(QString::fromStdString(kept->get<std::string>()), Qt::ISODateWithMs);
    if (!origin.kept.isValid())
        origin.kept = info.lastModified();
    if (const Json *leftOut = text("left_out"))
        origin.leftOut = QString::fromStdString(leftOut->get<std::string>()).split(u'\n', Qt::SkipEmptyParts);
    return origin;
}

Status writeCopy(const QString &path, Json panel, const Origin &origin)
{
    Json document = Json::object();
    Json lead = Json::object();
    lead["name"] = toJson(origin.projectName);
    lead["file"] = toJson(origin.fileName);
    lead["library"] = origin.library;
    lead["kept"] = toJson(origin.kept.toUTC().toString(Qt::ISODateWithMs));
    // One line each: the lead is read member by member, without arrays.
    if (!origin.leftOut.isEmpty())
        lead["left_out"] = toJson(origin.leftOut.join(u'\n'));
    document[kLead] = std::move(lead);
    for (auto it = panel.begin(); it != panel.end(); ++it)
        if (it.key() != kLead)
            document[it.key()] = std::move(it.value());
    return writeProjectDocument(path, document, JsonLayout::Compact);
}

KeptCopy::KeptCopy(QString path, Origin origin, TFileLock lock)
    : m_path(std::move(path)), m_origin(std::move(origin)), m_lock(std::move(lock))
{
}

KeptCopy::~KeptCopy()
{
    m_lock.releaseAndRemove();
}

KeptCopy &KeptCopy::operator=(KeptCopy &&other) noexcept
{
    if (this != &other) {
        m_lock.releaseAndRemove();
        m_path = std::move(other.m_path);
        m_origin = std::move(other.m_origin);
        m_lock = std::move(other.m_lock);
    }
    return *this;
}

Status KeptCopy::writeProject(TPnProjectContainer &project, const Origin &origin)
{
    Json panel;
    try {
        panel = project.SaveToJson();
    } catch (const std::exception &e) {
        return Status::failure(QStringLiteral("Can't save the project: ") + QString::fromUtf8(e.what()));
    }
    return write(std::move(panel), origin);
}

Status KeptCopy::write(Json panel, const Origin &origin)
{
    Status written = writeCopy(m_path, std::move(panel), origin);
    if (written)
        m_origin = origin;
    return written;
}

void KeptCopy::discard()
{
    QFile::remove(m_path);
    m_lock.releaseAndRemove();
}

Result<KeptCopy> newCopy(const QString &dataFolder)
{
    const QString folder = copiesFolder(dataFolder);
    if (Status made = ensureFolder(folder); !made)
        return Result<KeptCopy>::failure(made.error());
    // When, which process and a random part: two windows stopped in the
    // same millisecond still get names of their own.
    const QString stem = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + u'-'
                         + QString::number(QCoreApplication::applicationPid()) + u'-';
    QString error;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString path = QDir(folder).filePath(
            stem + QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0') + kExtension);
        TFileLock lock;
        if (lock.acquire(lockPath(path), &error) != TFileLock::Outcome::Acquired)
            continue;
        if (QFileInfo::exists(path)) {
            lock.release();
            continue;
        }
        return KeptCopy(path, Origin{}, std::move(lock));
    }
    return Result<KeptCopy>::failure(QStringLiteral("no name for a new kept copy in ") + folder
                                     + (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
}

Claim claimCopies(const QString &dataFolder)
{
    Claim claim;
    takeOverLegacyPair(dataFolder, claim);
    const QDir folder(copiesFolder(dataFolder));
    if (!folder.exists())
        return claim;
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                                       QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.filePath();
        const QString name = entry.fileName();
        if (name.endsWith(kExtension + QStringLiteral(".lock"))) {
            // Left by a window that ended between removing its copy and
            // its lock.
            const QString copy = path.chopped(5);
            TFileLock lock;
            if (!QFileInfo::exists(copy) && lock.acquire(path) == TFileLock::Outcome::Acquired
                && !QFileInfo::exists(copy))
                lock.releaseAndRemove();
            continue;
        }
        if (!name.endsWith(kExtension))
            continue;
        // The copy just made of an old-style pair.
        if (std::any_of(claim.copies.begin(), claim.copies.end(),
                        [&path](const KeptCopy &copy) { return copy.path() == path; }))
            continue;
        TFileLock lock;
        if (!lockCopy(path, lock, claim))
            continue;
        Result<Origin> origin = readOrigin(path);
        if (!origin) {
            claim.refused << path + QStringLiteral(" is left as it is: ") + origin.error();
            lock.releaseAndRemove();
            continue;
        }
        claim.copies.push_back(KeptCopy(path, origin.value(), std::move(lock)));
    }
    std::stable_sort(claim.copies.begin(), claim.copies.end(), [](const KeptCopy &a, const KeptCopy &b) {
        return a.origin().kept < b.origin().kept;
    });
    return claim;
}

} // namespace pn::recovery

// ---------------------------------------------------------------- the question

namespace {

QString whose(const pn::recovery::Origin &copy)
{
    return QStringLiteral("\"") + copy.projectName + QStringLiteral("\"")
           + (copy.fileName.isEmpty() ? QStringLiteral(" (never saved)") : QStringLiteral(" (") + copy.fileName + u')');
}

} // namespace

TPnRecoveryForm::TPnRecoveryForm(const QList<pn::recovery::Origin> &copies, QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("RecoveryForm"));
    setWindowTitle(QStringLiteral("Unsaved Work"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const bool one = copies.size() == 1;
    lab_message = QuestionMessage(
        one ? QStringLiteral("PnDesigner was stopped before the changes to ") + whose(copies.constFirst())
                  + QStringLiteral(" were saved. A copy of them was kept.\n\n"
                                   "Open the copy to go on with them, or discard it?")
            : QStringLiteral("PnDesigner was stopped before the changes to these panels were saved. A copy of each "
                             "was kept.\n\nOpen one to go on with it, or discard those you no longer need. The "
                             "others are offered again at the next start."),
        this);
    layout->addWidget(lab_message, one ? 1 : 0);

    list_copies = new QListWidget(this);
    list_copies->setObjectName(QStringLiteral("list_copies"));
    list_copies->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_copies->setSpacing(3);
    // A row a copy: the panel and when it was kept, then its file.
    for (int i = 0; i < copies.size(); ++i) {
        const pn::recovery::Origin &copy = copies.at(i);
        auto *item = new QListWidgetItem(
            QStringLiteral("\"") + copy.projectName + QStringLiteral("\", kept ")
                + copy.kept.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'\n'
                + (copy.fileName.isEmpty() ? QStringLiteral("(never saved)") : copy.fileName),
            list_copies);
        item->setData(Qt::UserRole, i);
    }
    list_copies->setCurrentRow(0);
    list_copies->setVisible(!one);
    auto *listArea = new QVBoxLayout;
    listArea->setContentsMargins(20, 0, 20, 10);
    listArea->addWidget(list_copies);
    layout->addLayout(listArea, one ? 0 : 1);
    if (!one)
        setMinimumWidth(600);

    QWidget *bar = QuestionBar(this);
    auto *row = static_cast<QHBoxLayout *>(bar->layout());
    btn_open = new QPushButton(QStringLiteral("Open"), bar);
    btn_open->setObjectName(QStringLiteral("btn_open"));
    btn_discard = new QPushButton(QStringLiteral("Discard"), bar);
    btn_discard->setObjectName(QStringLiteral("btn_discard"));
    row->addWidget(btn_open);
    row->addStretch(1);
    row->addWidget(btn_discard);
    layout->addWidget(bar);
    // A stray Return must not throw the work away.
    ReturnPressesNoButton(this);

    connect(list_copies, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(btn_open, &QPushButton::clicked, this, [this] {
        const QList<QListWidgetItem *> chosen = list_copies->selectedItems();
        if (chosen.size() != 1)
            return;
        Opened = chosen.constFirst()->data(Qt::UserRole).toInt();
        Answer = Choice::Open;
        accept();
    });
    connect(btn_discard, &QPushButton::clicked, this, [this] { discardSelected(); });
    updateButtons();
}

void TPnRecoveryForm::discardSelected()
{
    const QList<QListWidgetItem *> chosen = list_copies->selectedItems();
    for (QListWidgetItem *item : chosen) {
        Discarded << item->data(Qt::UserRole).toInt();
        delete item;
    }
    if (list_copies->count() == 0) {
        Answer = Choice::Discard;
        accept();
        return;
    }
    list_copies->setCurrentRow(0);
    updateButtons();
}

void TPnRecoveryForm::updateButtons()
{
    const qsizetype selected = list_copies->selectedItems().size();
    btn_open->setEnabled(selected == 1);
    btn_discard->setEnabled(selected > 0);
}

// ---------------------------------------------------------------- the main window's part

bool TMainForm::KeepUnsavedWork()
{
    CommitPanelEdits();
    if (!m_modified)
        return true;
    const QString folder = m_module.DataFolder;
    if (folder.isEmpty()) {
        PnLog().Error(QStringLiteral("[Unsaved work] no data folder: the unsaved changes are lost"));
        return false;
    }
    // The copy this window opened is its work: written anew. Any other
    // copy waits for its own window; this work gets a copy of its own.
    if (!m_keptCopy) {
        pn::Result<pn::recovery::KeptCopy> fresh = pn::recovery::newCopy(folder);
        if (!fresh) {
            PnLog().Error(QStringLiteral("[Unsaved work] ") + fresh.error());
            return false;
        }
        m_keptCopy = std::make_unique<pn::recovery::KeptCopy>(std::move(fresh.value()));
    }
    // A panel opened from a copy by hand stands for no file of the user's:
    // Save then asks where it goes.
    const QString copies = QFileInfo(pn::recovery::copiesFolder(folder)).canonicalFilePath();
    const bool fromACopy = !copies.isEmpty() && QFileInfo(m_project->FileName).canonicalPath() == copies;
    pn::recovery::Origin origin;
    origin.projectName = m_project->Name;
    origin.fileName = fromACopy ? QString() : m_project->FileName;
    origin.library = m_libraryMode && !fromACopy;
    origin.kept = QDateTime::currentDateTimeUtc();
    if (!fromACopy && !m_leftOutOf.isEmpty() && QFileInfo(m_leftOutOf) == QFileInfo(m_project->FileName))
        origin.leftOut = m_leftOut;
    const pn::Status written = asDesigned([&] { return m_keptCopy->writeProject(*m_project, origin); });
    if (!written) {
        PnLog().Error(QStringLiteral("[Unsaved work] ") + written.error());
        return false;
    }
    // Whatever happens to the window from here, the copy is for the next start.
    m_workKept = true;
    PnLog().Info(QStringLiteral("[Unsaved work] the unsaved changes to \"") + m_project->Name
                 + QStringLiteral("\" were kept in ") + m_keptCopy->path());
    return true;
}

void TMainForm::OfferUnsavedWork()
{
    const QString folder = m_module.DataFolder;
    if (folder.isEmpty())
        return;
    pn::recovery::Claim claim = pn::recovery::claimCopies(folder);
    for (const QString &why : claim.refused)
        PnLog().Error(QStringLiteral("[Unsaved work] ") + why);
    if (claim.heldElsewhere > 0)
        PnLog().Info(QStringLiteral("[Unsaved work] kept copies with another PnDesigner window: %1")
                         .arg(claim.heldElsewhere));
    if (claim.copies.empty())
        return;
    QList<pn::recovery::Origin> origins;
    for (const pn::recovery::KeptCopy &copy : claim.copies) {
        origins << copy.origin();
        PnLog().Info(QStringLiteral("[Unsaved work] offering the kept copy of \"") + copy.origin().projectName
                     + QStringLiteral("\": ") + copy.path());
    }
    TPnRecoveryForm ask(origins, this);
    m_module.Dialogs().Execute(ask);
    for (int i : ask.Discarded) {
        claim.copies[size_t(i)].discard();
        PnLog().Info(QStringLiteral("[Unsaved work] the kept copy ") + claim.copies[size_t(i)].path()
                     + QStringLiteral(" was discarded"));
    }
    // The copies not opened are let go with the claim, for the next start.
    if (ask.Answer != TPnRecoveryForm::Choice::Open || ask.Opened < 0 || ask.Opened >= int(claim.copies.size()))
        return;
    pn::recovery::KeptCopy &chosen = claim.copies[size_t(ask.Opened)];
    if (!ConfirmUnsavedChanges())
        return;
    // A copy that does not open whole stays for another try; the load has
    // said why.
    if (!OpenProjectFile(chosen.path()))
        return;
    // The project is again the one that was stopped: its own file (saved
    // there only when the user saves), its library entry, and unsaved.
    const pn::recovery::Origin &origin = chosen.origin();
    m_project->FileName = origin.fileName;
    m_libraryMode = origin.library && !origin.fileName.isEmpty();
    // Saving over a file the panel was read from with objects left out
    // still asks first.
    if (!origin.fileName.isEmpty() && !origin.leftOut.isEmpty()) {
        m_leftOutOf = origin.fileName;
        m_leftOut = origin.leftOut;
    }
    refreshFileLabels();
    markModified();
    // The copy stays, held by this window, until the work is saved or
    // thrown away: a second stop meanwhile must not lose it.
    m_keptCopy = std::make_unique<pn::recovery::KeptCopy>(std::move(chosen));
    PnLog().Info(QStringLiteral("[Unsaved work] the kept copy of \"") + m_project->Name
                 + QStringLiteral("\" was opened from ") + m_keptCopy->path());
}

void TMainForm::dropKeptCopy()
{
    if (!m_keptCopy || m_workKept)
        return;
    m_keptCopy->discard();
    PnLog().Info(QStringLiteral("[Unsaved work] the kept copy ") + m_keptCopy->path()
                 + QStringLiteral(" is no longer needed"));
    m_keptCopy.reset();
}
