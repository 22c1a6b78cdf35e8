/*
 * Keeps child objects in a table of equal cells and paints, edits, saves and loads that table.
 * Adding or removing a child and changing the bounds each end in AlignChildren, which derives the
 * cell positions from Left, Top, Width, Height, Cols, Rows and Spacing and pushes them into the
 * children through SetBounds. No cell number is stored: the order of Children decides it, so that
 * order has to survive every edit and save. The painted box, nested search and bounds changes are
 * done by pn helpers, which call back into the virtual methods here.
 */
#include "designer/model/PnGridLayoutObj.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnProjectContainer.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

TPnGridLayoutObject::TPnGridLayoutObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Grid Layout");
    GridStroke.Kind = TPnBrushKind::Solid;
}

int TPnGridLayoutObject::CellWidth() const
{
    // Whole-number division, so a remainder stays unused at the right edge: Width 103 with 4
    // columns gives 25 and leaves 3 pixels over.
    return Cols < 1 ? 0 : Width / Cols;
}

int TPnGridLayoutObject::CellHeight() const
{
    return Rows < 1 ? 0 : Height / Rows;
}

TPnCustomObject *TPnGridLayoutObject::AddObject(std::unique_ptr<TPnCustomObject> child)
{
    if (!child)
        return nullptr;
    const QString kind = child->ClassName();
    if (kind == QLatin1String("TPnLayoutObject")) {
        PnShowMessage(QStringLiteral("Can't add Layout to Grid Layout."));
        return nullptr;
    }
    if (kind == QLatin1String("TPnPageControlObject")) {
        PnShowMessage(QStringLiteral("Can't add Page Control to Grid Layout."));
        return nullptr;
    }
    if (kind == QLatin1String("TPnGridLayoutObject")) {
        PnShowMessage(QStringLiteral("Can't add Grid Layout to Grid Layout."));
        return nullptr;
    }
    child->Parent = this;
    child->DesignMode = DesignMode;
    child->Width = CellWidth();
    child->Height = CellHeight();
    child->Lock = true;
    Children.push_back(std::move(child));
    // The move has emptied `child`, so the result is read back from the list, which now owns the
    // object. A child beyond the last cell (the ninth in a 4 x 2 grid) is still appended and
    // returned, but AlignChildren does not place it.
    TPnCustomObject *added = Children.back().get();
    AlignChildren();
    return added;
}

void TPnGridLayoutObject::AlignChildren()
{
    // Guards the division and remainder by Cols below. Negative counts end here too, as
    // LoadFromJSON turns down only 0.
    if (Cols < 1 || Rows < 1)
        return;
    const qint64 cellW = CellWidth();
    const qint64 cellH = CellHeight();
    // Multiplied in 64 bits: 100000 columns by 100000 rows would already overflow int.
    const qint64 cells = qint64(Cols) * Rows;
    // Walks the children, not the cells: a file may ask for a huge table.
    const qint64 placed = std::min<qint64>(cells, qint64(Children.size()));
    for (qint64 k = 0; k < placed; ++k) {
        TPnCustomObject &child = *Children[size_t(k)];
        if (!child.Visible)
            continue;
        // The remainder picks the column and the quotient the row. With Left 10, Cols 4, cells 100
        // wide and Spacing 5, child k = 5 is in column 1 of row 1: x is 110, the child starts at
        // 115 and is 90 wide.
        const qint64 x = Left + (k % Cols) * cellW;
        const qint64 y = Top + (k / Cols) * cellH;
        // Caught per child, so one that fails does not keep the later ones from being placed.
        try {
            child.SetBounds(pn::saturateInt(x + Spacing), pn::saturateInt(y + Spacing),
                            pn::saturateInt(cellW - 2 * qint64(Spacing)), pn::saturateInt(cellH - 2 * qint64(Spacing)));
        } catch (const std::exception &) {
            PnShowMessage(QStringLiteral("Error updating grid object align  "));
        }
    }
}

void TPnGridLayoutObject::drawGridLines(QPainter &canvas)
{
    const QRectF r(Left, Top, Width, Height);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(pn::makePen(GridStroke, r));
    // With cells narrower than a pixel every line falls on the first one.
    if (Cols >= 1) {
        const qint64 cellW = CellWidth();
        // One line more than there are columns, so both outer edges get one: 4 columns of 25 from
        // Left 0 give 0, 25, 50, 75 and 100. With a Width of 103 the last line stays at 100, short
        // of the right edge.
        const int lines = cellW == 0 ? 0 : Cols;
        for (int i = 0; i <= lines; ++i) {
            const double x = double(Left) + double(i) * double(cellW);
            canvas.drawLine(QPointF(x, Top), QPointF(x, Bottom));
        }
    }
    if (Rows >= 1) {
        const qint64 cellH = CellHeight();
        const int lines = cellH == 0 ? 0 : Rows;
        for (int i = 0; i <= lines; ++i) {
            const double y = double(Top) + double(i) * double(cellH);
            canvas.drawLine(QPointF(Left, y), QPointF(Right, y));
        }
    }
}

void TPnGridLayoutObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    // Painting runs from back to front: picture, box, cell lines, children. An opaque Fill
    // therefore covers the picture.
    if (!BgImage.isEmpty() && Width > 0 && Height > 0)
        m_stretched.draw(canvas, QRectF(Left, Top, Width, Height), BgImage.image());
    pn::drawContainerBox(canvas, *this, Fill, Stroke, CornerRadius, designFrame, Stroke.Thickness,
                         QStringLiteral("9-23 Error Painting object"));
    if (GridLines) {
        // drawGridLines changes the brush and pen; the saved state keeps them from reaching the
        // children.
        canvas.save();
        drawGridLines(canvas);
        canvas.restore();
    }
    pn::drawObjectList(canvas, Children, designFrame, QStringLiteral("9-24 Error drawing object"));
}

bool TPnGridLayoutObject::SetBounds(int left, int top, int width, int height)
{
    // Children with a cell end up where AlignChildren puts them; those beyond the last cell only
    // shift by the offset the grid moved.
    return pn::setContainerBounds(*this, left, top, width, height);
}

bool TPnGridLayoutObject::SetBoundsRect(int left, int top, int right, int bottom)
{
    return pn::setContainerBoundsRect(*this, left, top, right, bottom);
}

void TPnGridLayoutObject::Scale(float vertical, float horizontal)
{
    pn::scaleContainer(*this, vertical, horizontal);
}

void TPnGridLayoutObject::Assign(const TPnCustomObject *source)
{
    // A null result leaves this object as it was. Otherwise this method adds only Fill to the
    // placement; it does not touch the table size or the children.
    const auto *s = AssignSource<TPnGridLayoutObject>(source);
    if (!s)
        return;
    AssignPlacement(*s, asAlign);
    Fill = s->Fill;
}

void TPnGridLayoutObject::SetDesignMode(bool on)
{
    // Objects that join later get the flag another way: AddObject copies it and LoadFromJSON hands
    // it to LoadObjectList.
    DesignMode = on;
    pn::setDesignModeOfList(Children, on);
}

bool TPnGridLayoutObject::RemoveObject(TPnCustomObject *object)
{
    // On true the object has been freed, so the caller's pointer must not be used again. The
    // realignment runs whatever the result.
    const bool removed = pn::removeFromObjectTree(Children, object);
    AlignChildren();
    return removed;
}

bool TPnGridLayoutObject::MoveObject(TPnCustomObject *object, int how)
{
    return pn::moveInObjectTree(Children, object, how);
}

void TPnGridLayoutObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys([&](pn::Json &k) {
        k["index"] = Index;
    });
    b["locked"] = Locked;
    b["cols"] = Cols;
    b["rows"] = Rows;
    b["spacing"] = Spacing;
    b["grid_lines"] = GridLines;
    pn::backgroundToJson(b, "grid_bgimage", BgImage);
    b["fill"] = pn::fillToJson(Fill);
    // The frame's dash is edited in the designer, so it is kept too.
    pn::Json stroke = pn::strokeToJson(Stroke, pn::StrokeKeys::Grid);
    stroke["dash"] = pn::toJson(DashToString(Stroke.Dash));
    b["stroke"] = std::move(stroke);
    b["grid_stroke"] = pn::strokeToJson(GridStroke, pn::StrokeKeys::Grid);
    // Written in list order, which is what preserves each child's cell.
    b["grid_objects"] = pn::objectListJson(Children);
    b["corner_radius"] = CornerRadius;
    AppendElement(objects, std::move(b));
}

void TPnGridLayoutObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        // The base class gets the first look at a key. Keys nobody knows are skipped, and a
        // missing key leaves its field at the current value.
        if (LoadBaseKey(k, v))
            continue;
        if (k == "index") Index = pn::jsonInt32(v);
        else if (k == "locked") Locked = pn::jsonBool(v);
        else if (k == "grid_lines") GridLines = pn::jsonBool(v);
        else if (k == "cols") Cols = pn::jsonInt32(v);
        else if (k == "rows") Rows = pn::jsonInt32(v);
        else if (k == "spacing") Spacing = pn::jsonInt32(v);
        else if (k == "grid_bgimage") pn::backgroundFromJson(v, BgImage, "the grid's background is not a picture");
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
        else if (k == "grid_stroke") pn::strokeFromJson(v, GridStroke);
        else if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "grid_objects") LoadObjectList(v, Children, this, ProjectData, DesignMode);
    }
    // Keys may come in any order, so the edges and the table size are dealt with after the loop. A
    // throw here leaves the fields already read in place.
    UpdateEdges();
    if (Cols == 0 || Rows == 0)
        throw std::runtime_error("a grid needs at least one column and one row");
}

void RegisterGridLayoutObject()
{
    // The same text is returned by ClassName and compared in AddObject, so a rename has to touch
    // all three.
    RegisterPnObjectClass<TPnGridLayoutObject>(QStringLiteral("TPnGridLayoutObject"));
}
