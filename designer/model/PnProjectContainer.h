#pragma once
// One panel project in memory: the top-level objects in drawing order, the
// project rules, the shared project data, the panel's size and background,
// and the path of its file. Paints the panel, routes test-run presses,
// selects, orders, aligns and scales objects, and reads and writes the
// project file. UI thread only.
#include "common/Json.h"
#include "common/Result.h"
#include "designer/model/PnCustomObject.h"

#include <QPainter>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TPnTreeNode;

// One project rule. Stored, edited and saved; nothing evaluates it.
class TPnCActionsObject {
public:
    virtual ~TPnCActionsObject() = default;
    // Appends the rule as a plain object (no class-name wrapper).
    virtual void SaveToJSON(pn::Json &actions) const;
    // Throws std::runtime_error on a value of the wrong type.
    virtual void LoadFromJSON(const pn::Json &object);

    QString Variable;
    QString Value;
    QString Actions;
    QString ActionType = QStringLiteral("=");
    bool Enabled = true;
};

using TPnActionsList = std::vector<std::unique_ptr<TPnCActionsObject>>;
using TObjSelectedEvent = std::function<void(TPnCustomObject *ObjC)>;
// Shows the rules dialog on the list; it edits rules in place and appends.
using TPnActionsEditor = std::function<void(TPnActionsList &actions)>;

// Deepest nesting of object lists a file may have; deeper lists are an error
// of the element that holds them.
inline constexpr int kMaxObjectNesting = 64;

// The largest project file that is read or written.
inline constexpr qint64 kMaxProjectFileBytes = 64 * 1024 * 1024;

// Writes a project document to target as the project file holds it (BOM and
// JSON), through a temporary file renamed over it: a failed write, or one
// past kMaxProjectFileBytes, leaves the old file whole.
pn::Status writeProjectDocument(const QString &target, const pn::Json &root, pn::JsonLayout layout);

// Reads one "objects" array into `list`. Elements are {class name: body};
// names not registered are skipped. The first element that fails shows
// "#015: Error loading objects!", is not added, and ends the array (false);
// objects read before stay. Throws when `array` is not an array.
bool LoadObjectList(const pn::Json &array, TPnObjectList &list, TPnCustomObject *parent,
                    TProjectDataObject *projectData, bool designMode);

class TPnProjectContainer {
public:
    TPnProjectContainer();
    ~TPnProjectContainer();
    TPnProjectContainer(const TPnProjectContainer &) = delete;
    TPnProjectContainer &operator=(const TPnProjectContainer &) = delete;

    QString FileName; // set by LoadFromFile, emptied by Clear and by a load that fails
    pn::Argb BgColor = 0xFF000000;
    int Width = 1024;
    int Height = 600;
    int ObjectCount = 0;
    bool DesignMode = false;
    bool DesignFrame = false;
    bool SensorOutput = false;
    QString Version = QStringLiteral("1.0");
    QString Name = QStringLiteral("New Project");
    QString Url;
    QString Author;
    QString Description;
    PnPicture Icon;
    PnPicture BgImage;
    TObjSelectedEvent OnObjSelected;
    TPnCustomObject *Current = nullptr; // not owned; cleared whenever it is freed
    TPnObjectList Objects;              // drawing order: the first is underneath
    TPnActionsList Actions;
    std::unique_ptr<TProjectDataObject> ProjectData;
    TPnActionsEditor ActionsEditor; // unset: EditActions does nothing

    int Count() const { return int(Objects.size()); }
    TPnCustomObject *Items(int index) const;

    // Draws the whole panel. Messages raised meanwhile are shown after it;
    // a paint asked for from inside a paint does nothing. An object's
    // drawing error is shown and logged once; while the same error repeats
    // (the test run paints every 40 ms) it is only a debug line, until
    // the object draws again, the design mode changes or
    // ForgetPaintErrors is called.
    void Paint(QPainter *canvas);
    // The next paint shows every drawing error again (an object was
    // changed).
    void ForgetPaintErrors() { m_paintErrors.clear(); }
    // The next paint shows the drawing errors of this object, of what it
    // holds and of what holds it again (it was changed); the others stay
    // told.
    void ForgetPaintErrorsOf(const TPnCustomObject *object);
    // A drawing error of an object inside a container, which caught it and
    // goes on with its other children: while a project paints, it is shown
    // once as Paint's own errors are; outside a paint it is shown at once.
    static void ChildPaintFailed(const TPnCustomObject *object, const QString &text);
    static void ChildPainted(const TPnCustomObject *object);
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);
    // The designer's selection: the object found (or none) becomes Current
    // and is marked Selected. `reserved` is what the workbench passes
    // (false); it changes nothing.
    TPnCustomObject *SelectObjectAt(QPointF point, bool reserved = false);

    // The object is in the project, at any depth. Compares pointers only,
    // so it is safe to ask about an object that may have been freed.
    bool Holds(const TPnCustomObject *object) const;
    TPnCustomObject *AddObject(std::unique_ptr<TPnCustomObject> object);
    // Frees the object with its subtree wherever it lies; false when not found.
    bool RemoveObject(TPnCustomObject *object);
    void MoveObject(TPnCustomObject *object, int how);
    void AlignObjects();
    void ScaleToSize(int newHeight, int newWidth);
    void SetDesignMode(bool on);
    void AddToTree(TPnTreeNode *root);
    void Clear();
    // Counts the calls of Clear: while it stays the same, the project holds
    // the objects it held (a load that failed before clearing kept them).
    int ClearCount() const { return m_clearCount; }
    void EditActions();
    void DoButtonEvent(const QString &name, const QString &key, const QString &action, bool status);

    // The project file's document: every object's and rule's element, the
    // objects counted in the project data.
    pn::Json SaveToJson();
    // The project file's bytes: BOM and JSON.
    QByteArray SaveToBytes(pn::JsonLayout layout);
    // A path without an extension gets ".pnu"; ".json" (lower case) is
    // written indented. Atomic: a failed save leaves the old file whole.
    // A text past kMaxProjectFileBytes is refused.
    pn::Status SaveToFile(const QString &path);
    // No file: the "#011" message, nothing changes. A file past
    // kMaxProjectFileBytes, or text that cannot be read or parsed: failure,
    // nothing changes. Bytes that are not UTF-8 are read as Windows-1252
    // (logged once). Otherwise clears and reads.
    pn::Status LoadFromFile(const QString &path);
    // Reads into the container without clearing it. On an error (failure
    // returned), or when an object list stopped early ("#015" shown, success
    // returned), what was read stays and FileName is forgotten so the
    // truncated project cannot overwrite its file.
    pn::Status LoadFromText(const QString &text);
    // Appends the rules of an "actions" array; a bad rule shows "#015" and
    // ends the array. Throws when `array` is not an array.
    bool LoadActionsFromJSON(const pn::Json &array);

private:
    pn::Status loadParsed(const pn::Json &root);
    TPnCustomObject *objectAt(QPointF point) const;

    void paintFailed(const TPnCustomObject *object, const QString &text);

    bool m_painting = false;
    int m_clearCount = 0;
    // Object (at any depth) -> the drawing error last shown for it.
    std::map<const TPnCustomObject *, QString> m_paintErrors;
};
