/*
 * Keeps a panel project's objects and rules, paints them, and carries them to and from JSON.
 * Loading parses the whole text first, then loadParsed walks the root keys and hands the arrays to
 * LoadObjectList and LoadActionsFromJSON, which note what they could not read in ProjectData.
 * Saving builds the whole document and then streams it to a temporary file. Presses queue actions
 * in ProjectData; Paint lets the objects draw and clears that queue at the end. Current and the
 * keys of m_paintErrors are plain pointers into the object tree, so code that frees objects must
 * drop them too.
 */
#include "designer/model/PnProjectContainer.h"
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnPictureDecodeAhead.h"

#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>
#include <utility>

namespace {

const QString kLoadObjectsError = QStringLiteral("#015: Error loading objects!");

// The project whose Paint is running: containers report their children's
// drawing errors to it. UI thread only.
TPnProjectContainer *g_painting = nullptr;

// The kinds whose children the container reaches for ordering, removal and
// design mode.
bool holdsObjects(const TPnCustomObject &object)
{
    // The class name is matched exactly, so a new kind that holds objects must be added here
    // before ordering, removal and design mode reach its children.
    const QString name = object.ClassName();
    return name == QLatin1String("TPnLayoutObject") || name == QLatin1String("TPnPageControlObject")
           || name == QLatin1String("TPnGridLayoutObject");
}

QString exceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Text from the file stays on its log line.
QString logLine(QString text)
{
    // Each control character or line separator becomes one space, so a name such as "A", newline,
    // "B" is logged as "A B" and cannot start a log line of its own.
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

// Which element of an "objects" array could not be read: its name, when it
// has one, and its kind.
QString failedObjectText(const pn::Json &element, const std::string &kind)
{
    // The kind is still empty when reading failed before the first key. Otherwise
    // {"TPnGridLayoutObject": {"name": "Main"}} gives: object "Main" (TPnGridLayoutObject). A
    // missing or non-string name is simply left out.
    if (kind.empty())
        return QStringLiteral("an element that is not an object");
    QString text = QStringLiteral("object");
    const auto it = element.find(kind);
    if (it != element.end() && it->is_object()) {
        const auto name = it->find("name");
        if (name != it->end() && name->is_string())
            text += QStringLiteral(" \"") + logLine(pn::fromStd(name->get<std::string>())) + QStringLiteral("\"");
    }
    return text + QStringLiteral(" (") + logLine(pn::fromStd(kind)) + QStringLiteral(")");
}

// An element after one that could not be read, which the list never
// reached; empty for what a load skips anyway (kinds not known here).
QString leftOutText(const pn::Json &element)
{
    std::string kind;
    if (element.is_object() && !element.empty()) {
        kind = element.begin().key();
        if (!IsPnObjectClassRegistered(pn::fromStd(kind)))
            return {};
    }
    return failedObjectText(element, kind) + QStringLiteral(": not read, it comes after one that could not be");
}

} // namespace

// ---- rules ----

void TPnCActionsObject::SaveToJSON(pn::Json &actions) const
{
    pn::Json o = pn::Json::object();
    o["variable"] = pn::toJson(Variable);
    o["value"] = pn::toJson(Value);
    o["action"] = pn::toJson(Actions);
    o["type"] = pn::toJson(ActionType);
    o["enabled"] = Enabled;
    actions.push_back(std::move(o));
}

void TPnCActionsObject::LoadFromJSON(const pn::Json &object)
{
    // The check and the loop must work on the same object, since begin() comes from what
    // jsonObject returns and end() from the parameter. Unknown keys are ignored and missing ones
    // keep the defaults.
    for (auto it = pn::jsonObject(object).begin(); it != object.end(); ++it) {
        const std::string &k = it.key();
        if (k == "variable")
            Variable = pn::jsonString(*it);
        else if (k == "value")
            Value = pn::jsonString(*it);
        else if (k == "action")
            Actions = pn::jsonString(*it);
        else if (k == "type")
            ActionType = pn::jsonString(*it);
        else if (k == "enabled")
            Enabled = pn::jsonBool(*it);
    }
}

// ---- object list reader ----

bool LoadObjectList(const pn::Json &array, TPnObjectList &list, TPnCustomObject *parent,
                    TProjectDataObject *projectData, bool designMode)
{
    if (!array.is_array())
        throw std::runtime_error("\"objects\" is not an array");
    // With the limit at 64, a parent at depth 62 may still hold a list (63), and one at depth 63
    // may not (64). The throw lies outside the try below, so it leaves this call; in a nested list
    // it reaches the reader of the element that holds the list. The top-level list has no parent
    // and is not checked.
    if (parent && parent->Depth() + 1 >= kMaxObjectNesting)
        throw std::runtime_error("objects nested too deeply");
    for (auto at = array.begin(); at != array.end(); ++at) {
        const pn::Json &element = *at;
        // Declared outside the try so that the handler can still name the kind that failed.
        std::string kind; // of the element being read
        try {
            for (auto it = pn::jsonObject(element).begin(); it != element.end(); ++it) {
                kind = it.key();
                auto object = CreatePnObject(it.key(), projectData);
                if (!object)
                    continue;
                // Set before the body is read: nested lists take their depth
                // from the parent chain and their design mode from the holder.
                object->Parent = parent;
                object->DesignMode = designMode;
                object->LoadFromJSON(pn::jsonObject(it.value()));
                // The object joins the list only after its body was read in full; if reading
                // throws, the unique_ptr frees it and the list never sees it.
                list.push_back(std::move(object));
                if (projectData)
                    ++projectData->TotalObjectsCount;
            }
        } catch (const std::exception &e) {
            // Cleaned before use because an exception text can quote the file.
            const QString why = logLine(QString::fromUtf8(e.what()));
            PnLog().Error(QStringLiteral("[Load objects] ") + failedObjectText(element, kind) + QStringLiteral(": ")
                          + why);
            PnShowMessage(kLoadObjectsError);
            if (projectData) {
                ++projectData->LoadErrorCount;
                projectData->DroppedObjects << failedObjectText(element, kind) + QStringLiteral(": ") + why;
                // The list ends here, so the elements behind the failed one are recorded as well;
                // the user can then be told everything that is absent, not just the first loss.
                for (auto rest = std::next(at); rest != array.end(); ++rest)
                    if (const QString text = leftOutText(*rest); !text.isEmpty())
                        projectData->DroppedObjects << text;
            }
            return false;
        }
    }
    return true;
}

// ---- container ----

TPnProjectContainer::TPnProjectContainer() : ProjectData(std::make_unique<TProjectDataObject>())
{
    // Capturing this is fine for the lifetime: the container owns ProjectData, so the handler goes
    // when the container does.
    ProjectData->OnButtonEvent = [this](const QString &name, const QString &key, const QString &action, bool status) {
        DoButtonEvent(name, key, action, status);
    };
    ProjectData->OnValueEvent = [](const QString &, const QString &, const QString &, bool) {};
}

TPnProjectContainer::~TPnProjectContainer()
{
    // The objects were created with a pointer to ProjectData, and members are destroyed in reverse
    // order of declaration, which would free ProjectData before Objects. Emptying the lists here
    // keeps it alive until the last object is gone.
    Current = nullptr;
    for (auto &object : Objects)
        object.reset();
    Objects.clear();
    Actions.clear();
}

TPnCustomObject *TPnProjectContainer::Items(int index) const
{
    // The range is checked while the index is still signed; converted to size_t first, -1 would
    // become a huge index.
    if (index < 0 || index >= Count())
        return nullptr;
    return Objects[size_t(index)].get();
}

void TPnProjectContainer::Paint(QPainter *canvas)
{
    // A message box opened from a paint runs the event loop, and the test-run
    // timer would paint again and free the queue the outer paint still reads.
    if (!canvas || m_painting)
        return;
    m_painting = true;
    // Runs on every way out, exceptions included. The previous painter is put back rather than
    // null, so a project painted from inside another one's paint leaves the outer one still
    // receiving its children's errors.
    struct Reset {
        bool &flag;
        TPnProjectContainer *previous;
        ~Reset()
        {
            flag = false;
            g_painting = previous;
        }
    } reset{m_painting, std::exchange(g_painting, this)};
    // Declared after reset and therefore destroyed before it: m_painting is still set while this
    // object goes away, and a paint asked for at that moment is refused.
    TPnDeferredMessages deferMessages;

    const QColor background = QColor::fromRgba(BgColor);
    canvas->save();
    canvas->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // Source mode replaces the device's old pixels, alpha included, where the default mode would
    // blend a translucent background with the last frame. The whole device is filled, also outside
    // the panel's own rectangle.
    if (QPaintDevice *device = canvas->device()) {
        canvas->setCompositionMode(QPainter::CompositionMode_Source);
        canvas->fillRect(QRect(0, 0, device->width(), device->height()), background);
        canvas->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (BgImage.isEmpty())
        canvas->fillRect(QRectF(0, 0, Width, Height), background);
    else
        canvas->drawImage(QRectF(0, 0, Width, Height), BgImage.image());
    canvas->restore();

    // The queued actions must last until the final object has drawn, so they are cleared after the
    // loop and not by the objects.
    ProjectData->LockActions();
    // Set again because the restore above brought back the hints from before the background.
    canvas->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    for (size_t i = 0; i < Objects.size(); ++i) {
        TPnCustomObject *object = Objects[i].get();
        if (!object->Visible)
            continue;
        // Each object gets its own painter state. The matching restore stands after the handlers,
        // so an object that throws halfway does not pass its pen, clip or transform on to the
        // next.
        canvas->save();
        try {
            object->Draw(*canvas, DesignFrame);
            // A successful draw ends the silence for this object: if it fails later with the same
            // text, the error is shown again.
            if (!m_paintErrors.empty())
                m_paintErrors.erase(object);
        } catch (const std::exception &e) {
            paintFailed(object, QStringLiteral("Error drawing object: ") + exceptionText(e));
        } catch (...) {
            paintFailed(object, QStringLiteral("Error drawing object: unknown error"));
        }
        canvas->restore();
    }
    ProjectData->ClearActions();
}

void TPnProjectContainer::ForgetPaintErrorsOf(const TPnCustomObject *object)
{
    // Every key is an object still in the project: removal forgets its own.
    std::erase_if(m_paintErrors, [object](const auto &entry) {
        // Looks both down and up the tree. For a button inside a layout, the entries of the
        // button, of the layout and of whatever holds the layout go, while the button's siblings
        // keep theirs.
        return entry.first->IsWithin(object) || (object && object->IsWithin(entry.first));
    });
}

void TPnProjectContainer::ChildPaintFailed(const TPnCustomObject *object, const QString &text)
{
    if (g_painting)
        g_painting->paintFailed(object, text);
    else
        PnShowMessage(text);
}

void TPnProjectContainer::ChildPainted(const TPnCustomObject *object)
{
    if (g_painting && !g_painting->m_paintErrors.empty())
        g_painting->m_paintErrors.erase(object);
}

void TPnProjectContainer::paintFailed(const TPnCustomObject *object, const QString &text)
{
    // The lookup creates an empty entry on the first error. Error "A" then differs from "", is
    // stored, logged and shown; the next paint finds "A" equal to "A" and writes a debug line
    // only. A different text "B" counts as new and replaces it.
    QString &shown = m_paintErrors[object];
    if (shown == text) {
        PnLog().Debug(QStringLiteral("[Paint] ") + object->Name + QStringLiteral(": ") + text);
        return;
    }
    shown = text;
    PnLog().Error(QStringLiteral("[Paint] ") + object->Name + QStringLiteral(": ") + text);
    PnShowMessage(text);
}

namespace {

bool listHolds(const TPnObjectList &list, const TPnCustomObject *object)
{
    // Only the address of the searched object is compared; members are read from the list's own
    // items, which are alive. That is what lets Holds be asked about a freed object.
    for (const auto &item : list)
        if (item.get() == object || listHolds(item->Children, object))
            return true;
    return false;
}

} // namespace

bool TPnProjectContainer::Holds(const TPnCustomObject *object) const
{
    return object && listHolds(Objects, object);
}

TPnCustomObject *TPnProjectContainer::objectAt(QPointF point) const
{
    for (const auto &object : Objects) {
        // A hidden or disabled object is passed over together with everything inside it, because
        // its children are reached only through its ObjectAtPoint.
        if (!object->Visible || !object->Enabled)
            continue;
        if (TPnCustomObject *hit = object->ObjectAtPoint(point))
            return hit;
    }
    return nullptr;
}

void TPnProjectContainer::MouseDown(int x, int y)
{
    // Releases a button still held from an earlier press, in case a second press arrives without a
    // MouseUp in between. In design mode the button state is left alone.
    if (Current && !DesignMode)
        Current->SetButtonState(false);
    Current = objectAt(QPointF(x, y));
    if (!Current)
        return;
    // Kept in a local so that the selection event reports the object that was pressed, even if its
    // handler changes Current.
    TPnCustomObject *hit = Current;
    hit->MouseDown(x, y);
    if (OnObjSelected)
        OnObjSelected(hit);
}

void TPnProjectContainer::MouseMove(int x, int y)
{
    if (Current)
        Current->MouseMove(x, y);
}

void TPnProjectContainer::MouseUp(int, int)
{
    // The release goes to the object that took the press, wherever the pointer is by now; the
    // position is ignored so that a button cannot stay down.
    if (Current)
        Current->MouseUp();
    Current = nullptr;
}

TPnCustomObject *TPnProjectContainer::SelectObjectAt(QPointF point, bool)
{
    // The old selection is unmarked before the search. If the same object is found again it is
    // marked once more below, so the order matters.
    if (Current) {
        if (!DesignMode)
            Current->SetButtonState(false);
        Current->Selected = false;
    }
    Current = objectAt(point);
    if (Current)
        Current->Selected = true;
    return Current;
}

TPnCustomObject *TPnProjectContainer::AddObject(std::unique_ptr<TPnCustomObject> object)
{
    if (!object)
        return nullptr;
    // The object takes over the project's mode and goes to the end of the list, which makes it the
    // topmost one.
    object->DesignMode = DesignMode;
    Objects.push_back(std::move(object));
    return Objects.back().get();
}

bool TPnProjectContainer::RemoveObject(TPnCustomObject *object)
{
    if (!object)
        return false;
    // Its address (and those of what it holds) may be taken by a new object.
    ForgetPaintErrorsOf(object);
    // Decided before the object is freed, while Current's parent chain is
    // still alive.
    const bool currentGoes = Current && Current->IsWithin(object);
    bool removed = false;
    const auto it = std::find_if(Objects.begin(), Objects.end(), [object](const auto &p) { return p.get() == object; });
    if (it != Objects.end()) {
        Objects.erase(it);
        removed = true;
    } else {
        // Not a top-level object, so the kinds that hold others are asked in turn, and the first
        // that removes it ends the search.
        for (auto &top : Objects) {
            if (!holdsObjects(*top))
                continue;
            auto *holder = dynamic_cast<TPnObjectHolder *>(top.get());
            if (holder && holder->RemoveObject(object)) {
                removed = true;
                break;
            }
        }
    }
    // When nothing was removed the object still exists, so Current may go on pointing into it.
    if (removed && currentGoes)
        Current = nullptr;
    return removed;
}

void TPnProjectContainer::MoveObject(TPnCustomObject *object, int how)
{
    // The top-level list is tried first; only if it does not take the move are the holders asked,
    // until one does.
    if (pn::moveObjectInList(Objects, object, how))
        return;
    for (auto &top : Objects) {
        if (!holdsObjects(*top))
            continue;
        auto *holder = dynamic_cast<TPnObjectHolder *>(top.get());
        if (holder && holder->MoveObject(object, how))
            return;
    }
}

void TPnProjectContainer::AlignObjects()
{
    pn::alignObjectList(Objects, 0, 0, Width, Height, QStringLiteral("#1C Error updating object #align "));
}

void TPnProjectContainer::ScaleToSize(int newHeight, int newWidth)
{
    // The factors are new size over old, vertical first: going from 1024 x 600 to 512 x 1200 gives
    // v = 2 and h = 0.5. With an old side of 0 there is no ratio to compute, so the objects keep
    // their size and only the panel's is set.
    if (Width != 0 && Height != 0) {
        const float v = float(newHeight) / float(Height);
        const float h = float(newWidth) / float(Width);
        for (auto &object : Objects)
            object->Scale(v, h);
    }
    Height = newHeight;
    Width = newWidth;
}

void TPnProjectContainer::SetDesignMode(bool on)
{
    ForgetPaintErrors();
    DesignMode = on;
    // Every top-level object gets the flag directly; those that hold others also have to pass it
    // on to their children.
    for (auto &object : Objects) {
        object->DesignMode = on;
        if (holdsObjects(*object))
            object->SetDesignMode(on);
    }
}

void TPnProjectContainer::AddToTree(TPnTreeNode *root)
{
    for (auto &object : Objects)
        object->AddToTree(root);
}

void TPnProjectContainer::Clear()
{
    ++m_clearCount;
    // The keys are addresses of objects freed below. A new object could get the same address and
    // have its first error taken for one already shown.
    ForgetPaintErrors();
    Icon.clear();
    BgImage.clear();
    FileName.clear();
    Name = QStringLiteral("New Project");
    Version = QStringLiteral("1.0");
    Url.clear();
    Author.clear();
    Description.clear();
    BgColor = 0xFF000000;
    ObjectCount = 0;
    Current = nullptr;
    for (auto &object : Objects)
        object.reset();
    Objects.clear();
    Actions.clear();
}

void TPnProjectContainer::EditActions()
{
    if (ActionsEditor)
        ActionsEditor(Actions);
}

void TPnProjectContainer::DoButtonEvent(const QString &, const QString &, const QString &action, bool)
{
    // Only the action text matters here; the name, key and status are not used. The action waits
    // in the queue that the paint clears when it is done.
    if (!action.isEmpty())
        ProjectData->AddActions(action);
}

// ---- project file ----

pn::Json TPnProjectContainer::SaveToJson()
{
    // Counted afresh while the document is built; SaveToFile copies the result to ObjectCount.
    ProjectData->TotalObjectsCount = 0;
    pn::Json root = pn::Json::object();
    root["version"] = pn::toJson(Version);
    root["name"] = pn::toJson(Name);
    root["height"] = Height;
    root["width"] = Width;
    root["url"] = pn::toJson(Url);
    root["author"] = pn::toJson(Author);
    root["sensor_output"] = SensorOutput;
    root["description"] = pn::toJson(Description);
    root["bg_color"] = pn::colorJson(BgColor);
    // A project without a picture gets no key at all rather than an empty one.
    if (!Icon.isEmpty())
        root["icon"] = pn::pictureJson(Icon);
    if (!BgImage.isEmpty())
        root["bgimage"] = pn::pictureJson(BgImage);
    pn::Json objects = pn::Json::array();
    // Objects append themselves in drawing order, and the reader appends in array order, so the
    // stacking survives a save and a load.
    for (auto &object : Objects)
        object->SaveToJSON(objects);
    root["objects"] = std::move(objects);
    pn::Json actions = pn::Json::array();
    for (const auto &rule : Actions)
        rule->SaveToJSON(actions);
    root["actions"] = std::move(actions);
    return root;
}

QByteArray TPnProjectContainer::SaveToBytes(pn::JsonLayout layout)
{
    QByteArray bytes("\xEF\xBB\xBF", 3);
    pn::appendJson(bytes, SaveToJson(), layout);
    return bytes;
}

pn::Status writeProjectDocument(const QString &target, const pn::Json &root, pn::JsonLayout layout)
{
    // The text goes to the file in pieces, never held whole.
    QSaveFile file(target);
    const auto cannotWrite = [&target](const QString &why) {
        return pn::Status::failure(QStringLiteral("can't write ") + target + QStringLiteral(": ") + why);
    };
    if (!file.open(QIODevice::WriteOnly))
        return cannotWrite(file.errorString());
    // Starts at 3 because the BOM counts towards the cap. Each piece is added before it is
    // written: a file of exactly 67108864 bytes passes, and one byte more stops the writing.
    qint64 size = 3;
    bool tooLarge = false;
    bool written = file.write("\xEF\xBB\xBF", 3) == 3
                   && pn::writeJsonChunks(root, layout,
                                          [&](QByteArrayView piece) {
                                              size += piece.size();
                                              // A file past the cap could never be opened again.
                                              if (size > kMaxProjectFileBytes) {
                                                  tooLarge = true;
                                                  return false;
                                              }
                                              return file.write(piece.data(), piece.size()) == piece.size();
                                          });
    if (!written) {
        // Read before cancelWriting so that it describes the write that failed. When the cap ended
        // the writing, the file has no error of its own to report, hence the separate message
        // below.
        const QString why = file.errorString();
        file.cancelWriting();
        if (tooLarge)
            return pn::Status::failure(QStringLiteral("Can't save the project: the file would be larger than %1 MiB, "
                                                      "the most a project file may hold; %2 is left as it was")
                                           .arg(kMaxProjectFileBytes / (1024 * 1024))
                                           .arg(target));
        return cannotWrite(why);
    }
    // Until this point only the temporary file has changed. Errors that appear when it is flushed
    // or renamed are caught here.
    if (!file.commit())
        return cannotWrite(file.errorString());
    return {};
}

pn::Status TPnProjectContainer::SaveToFile(const QString &path)
{
    // An empty path would become ".pnu" in whatever folder is current.
    if (path.isEmpty())
        return pn::Status::failure(QStringLiteral("Can't save the project: no file name"));
    // Only the last part of the path is searched, so a dot in a folder name does not count:
    // "my.panels/a" becomes "my.panels/a.pnu". In "a.b.json" the last dot decides, and the file is
    // indented.
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    QString target = path;
    if (dot < 0)
        target += QStringLiteral(".pnu");
    const bool indented = dot >= 0 && QStringView(fileName).mid(dot) == QLatin1String(".json");

    // The whole document is built before the file is opened: a kind that
    // fails to save leaves the old file untouched.
    pn::Json root;
    try {
        root = SaveToJson();
    } catch (const std::exception &e) {
        return pn::Status::failure(QStringLiteral("Can't save the project: ") + exceptionText(e));
    }
    if (pn::Status written = writeProjectDocument(target, root, indented ? pn::JsonLayout::Indented
                                                                          : pn::JsonLayout::Compact);
        !written)
        return written;
    // Updated only once the file is in place; a failed save leaves the old count.
    ObjectCount = ProjectData->TotalObjectsCount;
    return {};
}

pn::Status TPnProjectContainer::LoadFromFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        const QString message = QStringLiteral("#011: Can't open file: ") + path;
        PnShowMessage(message);
        return pn::Status::failure(message);
    }
    const QString tooLarge = QStringLiteral("Can't read project file ") + path
                             + QStringLiteral(": it is larger than a project file may be (%1 MiB)")
                                   .arg(kMaxProjectFileBytes / (1024 * 1024));
    // Refused from the size alone, before any bytes are loaded. The read below is given the same
    // limit, which covers a file that grows in between.
    if (info.size() > kMaxProjectFileBytes)
        return pn::Status::failure(tooLarge);
    auto bytes = pn::readFileBytes(path, kMaxProjectFileBytes);
    if (!bytes)
        return pn::Status::failure(bytes.error());
    // Parsed before anything is cleared: a file that is not JSON leaves the
    // open project and its file name as they were. Pictures decode on
    // worker threads from the moment the parser meets them.
    pn::PictureDecodeAhead pictures;
    // The decoder has to live until loadParsed returns, since the readers called there find it
    // through current() and take their pictures from it.
    const auto offer = [&pictures](const std::string &text) { pictures.offer(text); };
    auto root = pn::parseJson(bytes.value(), offer);
    // Tried only when the bytes are not UTF-8; for a plain syntax error in valid text a repair
    // would change nothing.
    if (!root && !pn::isValidUtf8(bytes.value())) {
        // Text from an editor that wrote a code page: the stray bytes are
        // read as Windows-1252 rather than losing the whole panel. The
        // pictures met before the stray byte are decoding already; the
        // readers decode the rest themselves.
        auto repaired = pn::parseJson(pn::repairUtf8(bytes.value()));
        // If the repaired text does not parse either, root keeps the first error, which is the one
        // reported below.
        if (repaired) {
            PnLog().Info(QStringLiteral("[Load project] ") + path
                         + QStringLiteral(": not valid UTF-8; the bytes that are not were read as Windows-1252"));
            root = std::move(repaired);
        }
    }
    if (!root)
        return pn::Status::failure(QStringLiteral("Can't read project file ") + path + QStringLiteral(": ") + root.error());
    if (!root->is_object())
        return pn::Status::failure(QStringLiteral("Can't read project file ") + path + QStringLiteral(": not a JSON object"));
    // Clear empties FileName, so the path is set after it. loadParsed may empty it again if the
    // load goes wrong.
    Clear();
    FileName = path;
    return loadParsed(root.value());
}

pn::Status TPnProjectContainer::LoadFromText(const QString &text)
{
    pn::PictureDecodeAhead pictures;
    auto root = pn::parseJson(text.toUtf8(), [&pictures](const std::string &s) { pictures.offer(s); });
    if (!root)
        return pn::Status::failure(QStringLiteral("Can't read project: ") + root.error());
    return loadParsed(root.value());
}

pn::Status TPnProjectContainer::loadParsed(const pn::Json &root)
{
    // LoadFromFile has already made this check before clearing; it is repeated for LoadFromText,
    // which comes here straight from the parser.
    if (!root.is_object())
        return pn::Status::failure(QStringLiteral("Error loading project: the project is not a JSON object"));
    // Both describe one load only, and the error count decides at the end whether the file name is
    // kept.
    ProjectData->LoadErrorCount = 0;
    ProjectData->DroppedObjects.clear();
    try {
        // Keys are handled in the order they stand in the document. Unknown ones are ignored, and
        // a missing one leaves the field's present value.
        for (auto it = root.begin(); it != root.end(); ++it) {
            const std::string &k = it.key();
            const pn::Json &v = it.value();
            if (k == "version")
                Version = pn::jsonString(v);
            else if (k == "name")
                Name = pn::jsonString(v);
            else if (k == "url")
                Url = pn::jsonString(v);
            else if (k == "author")
                Author = pn::jsonString(v);
            else if (k == "description")
                Description = pn::jsonString(v);
            else if (k == "height")
                Height = pn::jsonInt32(v);
            else if (k == "width")
                Width = pn::jsonInt32(v);
            else if (k == "sensor_output")
                SensorOutput = pn::jsonBool(v);
            else if (k == "bg_color")
                BgColor = pn::jsonColor(v);
            else if (k == "icon" || k == "bgimage") {
                // A bad picture throws and ends the load, so the keys after it are not read,
                // unlike a bad object, which ends only its own list.
                PnPicture &picture = k == "icon" ? Icon : BgImage;
                if (!pn::decodePictureJson(v, picture))
                    throw std::runtime_error("can't convert the picture of \"" + k + "\"");
            } else if (k == "objects") {
                ProjectData->TotalObjectsCount = 0;
                // The result is not needed: a list that stopped early has raised LoadErrorCount,
                // and the keys after it are still read. Only a value that is not an array throws.
                LoadObjectList(v, Objects, nullptr, ProjectData.get(), DesignMode);
            } else if (k == "actions") {
                LoadActionsFromJSON(v);
            }
        }
    } catch (const std::exception &e) {
        FileName.clear();
        return pn::Status::failure(QStringLiteral("Error loading project: ") + exceptionText(e));
    }
    ObjectCount = ProjectData->TotalObjectsCount;
    if (ProjectData->LoadErrorCount > 0)
        FileName.clear();
    return {};
}

bool TPnProjectContainer::LoadActionsFromJSON(const pn::Json &array)
{
    if (!array.is_array())
        throw std::runtime_error("\"actions\" is not an array");
    for (size_t i = 0; i < array.size(); ++i) {
        auto rule = std::make_unique<TPnCActionsObject>();
        try {
            rule->LoadFromJSON(array[i]);
        } catch (const std::exception &e) {
            PnShowMessage(kLoadObjectsError);
            ++ProjectData->LoadErrorCount;
            // Rules read so far plus one give the number of the failed rule. With an empty list
            // and five rules of which the third fails (i = 2), two are stored, so it is rule 3;
            // the loop below then names 2 + 1 + 1 = 4 and 2 + 1 + 2 = 5. Rules already in the list
            // before the call shift the numbers up.
            ProjectData->DroppedObjects << QStringLiteral("action rule %1: ").arg(Actions.size() + 1)
                                               + logLine(QString::fromUtf8(e.what()));
            for (size_t rest = i + 1; rest < array.size(); ++rest)
                ProjectData->DroppedObjects << QStringLiteral("action rule %1: not read, it comes after one that "
                                                              "could not be")
                                                   .arg(Actions.size() + 1 + (rest - i));
            return false;
        }
        // Reached only by a rule that was read without an error, so the list never holds a
        // half-read one.
        Actions.push_back(std::move(rule));
    }
    return true;
}
