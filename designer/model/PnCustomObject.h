#pragma once
// The root of every panel object kind. A panel is a list of these, drawn in
// list order on one canvas; coordinates are absolute panel pixels, also for
// objects inside containers. Kinds are told apart by ClassName(), the text
// the project file uses. UI thread only.
#include "common/ColorText.h"
#include "common/Json.h"
#include "designer/model/PnGraphics.h"
#include "designer/model/ProjectData.h"

#include <QPainter>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPnTreeNode;

// Alignment of an object inside its container.
enum TPnAlignCode : int {
    alNone = 100,
    alTop = 101,
    alBottom = 102,
    alLeft = 103,
    alRight = 104,
    alAll = 105, // fills what the other bands leave
};

class TPnCustomObject;
using TPnObjectList = std::vector<std::unique_ptr<TPnCustomObject>>;

class TPnCustomObject {
public:
    // projectData is shared by every object of a project and outlives them.
    explicit TPnCustomObject(TProjectDataObject *projectData);
    virtual ~TPnCustomObject();
    TPnCustomObject(const TPnCustomObject &) = delete;
    TPnCustomObject &operator=(const TPnCustomObject &) = delete;

    // The class name of the kind, as written in the project file.
    virtual QString ClassName() const;

    // The virtual operations, in their fixed order.
    virtual void ApplyActions();
    virtual void Scale(float vertical, float horizontal);
    // The base copies the geometry; kinds copy only from their own class.
    virtual void Assign(const TPnCustomObject *source);
    virtual void SetDesignMode(bool on);
    virtual void SetButtonState(bool on);
    // The object under the point, descending into visible, enabled children.
    virtual TPnCustomObject *ObjectAtPoint(QPointF point);
    virtual void Draw(QPainter &canvas, bool designFrame);
    // Refused (false, nothing changed) when the rectangle leaves the parent.
    virtual bool SetBounds(int left, int top, int width, int height);
    virtual bool SetBoundsRect(int left, int top, int right, int bottom);
    virtual void AlignChildren();
    virtual void AddToTree(TPnTreeNode *parentItem);
    // Appends this object's element ({class name: body}) to an "objects"
    // array; kinds add 1 to the project data's TotalObjectsCount.
    virtual void SaveToJSON(pn::Json &objects);
    // Reads the element body. Throws std::runtime_error on a value of the
    // wrong type or an invalid colour; kinds end with UpdateEdges().
    virtual void LoadFromJSON(const pn::Json &body);
    virtual void RunFunction(const QString &objectName, const QString &property,
                             const QString &subProperty, const QString &value);
    virtual void MouseDown(int x, int y);
    virtual void MouseMove(int x, int y);
    virtual void MouseUp();
    virtual void ReleaseGroup(int group);

    // The source of a kind's Assign as that kind: null for a null source,
    // another class name, or a foreign class registered under this name.
    template <class Kind>
    const Kind *AssignSource(const TPnCustomObject *source) const
    {
        if (!source || source->ClassName() != ClassName())
            return nullptr;
        return dynamic_cast<const Kind *>(source);
    }
    // What AssignPlacement copies besides the geometry and the margins; the
    // kinds differ in whether they take the alignment and the group/lock.
    enum AssignExtras : unsigned { asNone = 0, asAlign = 1, asGroupLock = 2 };
    // The base Assign, the four margins and the chosen extras.
    void AssignPlacement(const TPnCustomObject &source, unsigned extras);

    // Writes the keys every kind's element starts with, in the order the
    // files carry them: "name", "top", "left", "height", "width", the kind's
    // `afterSize` keys, "margin_right", "margin_left", "margin_top",
    // "margin_bottom", the kind's `afterMargins` keys, then "align",
    // "enabled", "visible".
    using KeyWriter = std::function<void(pn::Json &body)>;
    pn::Json SaveBaseKeys(const KeyWriter &afterSize = {}, const KeyWriter &afterMargins = {}) const;
    // The runs SaveBaseKeys is made of, for the button kinds, whose files
    // put "enabled", "visible" and "align" elsewhere: "name", "top", "left",
    // "height", "width"; and "margin_right", "margin_left", "margin_top",
    // "margin_bottom".
    void SaveSizeKeys(pn::Json &body) const;
    void SaveMarginKeys(pn::Json &body) const;
    // Reads one of the keys SaveBaseKeys writes; false for any other key.
    bool LoadBaseKey(const std::string &key, const pn::Json &value);
    // Counts the object in the project data and appends its element
    // ({ClassName(): body}) to an "objects" array.
    void AppendElement(pn::Json &objects, pn::Json body) const;

    // True without a parent, else when the rectangle lies within the
    // parent's stored edges.
    bool FitsInParent(int left, int top, int width, int height) const;
    void UpdateEdges();
    int RelLeft() const;
    int RelTop() const;
    void WriteRelLeft(int value);
    void WriteRelTop(int value);

    // Outlines the object's rectangle in FrameColor, 1 pixel, no rounding;
    // the kinds call it when designFrame and DesignMode are both set.
    void DrawDesignFrame(QPainter &canvas, TPnDash dash) const;

    // Text encoders shared by every kind; each pair reads what the other writes.
    static QString BrushKindToString(TPnBrushKind kind);
    static TPnBrushKind StringToBrushKind(const QString &text);
    static QString DashToString(TPnDash dash);
    static TPnDash StringToDash(const QString &text);
    static QString GradientStyleToString(TPnGradientStyle style);
    static TPnGradientStyle StringToGradientStyle(const QString &text);
    static QString TextAlignToString(TPnTextAlign align);
    static TPnTextAlign StringToTextAlign(const QString &text);
    static QString FontStyleToString(int style);
    static int StringToFontStyle(const QString &text);
    // "x:y"; always a "." point. Reading accepts "." or ","; a text without
    // ":" or with a part that is not a number leaves the point unchanged.
    static QString PositionToString(QPointF point);
    static void StringToPosition(const QString &text, QPointF &point);
    // Base64 PNG; empty for an empty picture.
    static QString BitmapToString(const PnPicture &picture);
    static QByteArray BitmapToBase64(const PnPicture &picture);
    // Empty text: picture unchanged. Text that does not decode to a picture:
    // the "#205" message and the picture unchanged.
    static void StringToBitmap(PnPicture &picture, const QString &text);
    static void StringToBitmap(PnPicture &picture, QByteArrayView base64);
    // The picture of a base64 text (PNG, JPEG, BMP ...), or false.
    static bool DecodePicture(const QString &text, PnPicture &picture);
    static bool DecodePicture(QByteArrayView base64, PnPicture &picture);

    QString Name = QStringLiteral("Noname");
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Bottom = 0; // stored edge, Top + Height after UpdateEdges
    int Right = 0;  // stored edge, Left + Width after UpdateEdges
    int Group = 0;
    int MarginLeft = 0;
    int MarginRight = 0;
    int MarginTop = 0;
    int MarginBottom = 0;
    int Align = alNone;
    int Index = -1;
    bool SystemMenu = false;
    bool DesignMode = false;
    bool Enabled = true;
    bool Visible = true;
    bool Lock = false;
    bool Selected = false; // set by the container's selection
    pn::Argb FrameColor = 0xFFB1B1B1;
    QString CommandKey;
    QString CommandKeyOff;
    QString ActionsOn;
    QString ActionsOff;
    TPnCustomObject *Parent = nullptr; // not owned
    TPnTreeNode *TreeItem = nullptr;   // not owned; see PnTree.h
    TPnObjectList Children;            // owned, in drawing order
    TProjectDataObject *ProjectData;   // not owned

    // Number of containers above this object.
    int Depth() const;
    // True when this object is `ancestor` or lies inside it.
    bool IsWithin(const TPnCustomObject *ancestor) const;
};

// Implemented by the kinds that hold other objects (layout, page control,
// grid layout), so the project container can reach objects inside them.
class TPnObjectHolder {
public:
    // Removes and frees the object when held here or deeper; true when found.
    virtual bool RemoveObject(TPnCustomObject *object) = 0;
    // Changes the drawing order among the object's siblings; true when found.
    virtual bool MoveObject(TPnCustomObject *object, int how) = 0;

protected:
    ~TPnObjectHolder() = default;
};

namespace pn {

// Drawing order within one list: how 1 first, 2 one toward the start,
// 3 one toward the end, 4 last, anything else nothing. False when the
// object is not in the list.
bool moveObjectInList(TPnObjectList &list, const TPnCustomObject *object, int how);

// Lays out the visible objects of a list by their Align codes inside the
// rectangle (left, top)-(right, bottom): Top, Bottom, Left, Right and All
// bands, then AlignChildren of the unaligned ones. A failure to place one
// object shows messagePrefix + the pass's code + " " and goes on.
void alignObjectList(TPnObjectList &list, int left, int top, int right, int bottom,
                     const QString &messagePrefix);

} // namespace pn
