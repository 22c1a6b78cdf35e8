#pragma once
// A container that places its children into Cols x Rows equal cells, row by
// row, each inset by Spacing, and draws the cell lines. A child's position
// in the list is its cell number. Refuses containers as children (a file
// may still hold them).
#include "designer/model/PnCustomObject.h"
#include "designer/model/PnKindSupport.h"

class TPnGridLayoutObject : public TPnCustomObject, public TPnObjectHolder {
public:
    explicit TPnGridLayoutObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnGridLayoutObject"); }
    void Scale(float vertical, float horizontal) override;
    void Assign(const TPnCustomObject *source) override;
    void SetDesignMode(bool on) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    bool SetBounds(int left, int top, int width, int height) override;
    bool SetBoundsRect(int left, int top, int right, int bottom) override;
    // Puts the first Cols x Rows children into their cells; an invisible
    // child leaves its cell empty, later children stay where they are.
    void AlignChildren() override;
    void SaveToJSON(pn::Json &objects) override;
    // Throws on a value of the wrong type, a background that is not a
    // picture, or 0 columns or rows.
    void LoadFromJSON(const pn::Json &body) override;

    // Sizes the child to a cell, locks it, appends it and places the
    // children. Layouts, page controls and grids are refused with a message;
    // the refused child is freed and the result is null.
    TPnCustomObject *AddObject(std::unique_ptr<TPnCustomObject> child);
    // Removal realigns the children, so those behind move up one cell.
    bool RemoveObject(TPnCustomObject *object) override;
    // Only the order changes; the cells follow at the next placement.
    bool MoveObject(TPnCustomObject *object, int how) override;

    // Width / Cols and Height / Rows; a count below 1 means no cells (0).
    int CellWidth() const;
    int CellHeight() const;

    int Cols = 4;
    int Rows = 2;
    bool Locked = false; // saved only
    bool GridLines = true;
    int Spacing = 5;
    int CornerRadius = 0;
    PnPicture BgImage;
    PnFill Fill;
    PnStroke Stroke;
    PnStroke GridStroke;

    const pn::PnStretchedPicture &StretchCache() const { return m_stretched; }

private:
    void drawGridLines(QPainter &canvas);

    pn::PnStretchedPicture m_stretched;
};

void RegisterGridLayoutObject();
