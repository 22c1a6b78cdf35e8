#pragma once
// The general container: owns child objects of any kind, draws a picture, a
// rounded fill and a frame behind them, lays out the aligned children inside
// its own rectangle and carries every child along when it moves. Also the
// page type of the page control.
#include "designer/model/PnCustomObject.h"
#include "designer/model/PnKindSupport.h"

class TPnLayoutObject : public TPnCustomObject, public TPnObjectHolder {
public:
    explicit TPnLayoutObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnLayoutObject"); }
    void Scale(float vertical, float horizontal) override;
    void Assign(const TPnCustomObject *source) override;
    // Reaches every child, and through the containers among them their own.
    void SetDesignMode(bool on) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    // Moves the children by the offset while the old rectangle still holds
    // (a child that would leave it stays), then realigns.
    bool SetBounds(int left, int top, int width, int height) override;
    // Realigns without moving the unaligned children.
    bool SetBoundsRect(int left, int top, int right, int bottom) override;
    void AlignChildren() override;
    void SaveToJSON(pn::Json &objects) override;
    // Throws on a value of the wrong type or a background that is not a
    // picture.
    void LoadFromJSON(const pn::Json &body) override;

    // Takes the child as it is (bounds set by the caller), without realigning.
    TPnCustomObject *AddObject(std::unique_ptr<TPnCustomObject> child);
    // Both search the children and every container among them.
    bool RemoveObject(TPnCustomObject *object) override;
    bool MoveObject(TPnCustomObject *object, int how) override;

    int CornerRadius = 0;
    bool Locked = false; // set on the pages of a page control; saved only
    PnPicture BgImage;
    PnFill Fill;
    PnStroke Stroke;

    const pn::PnStretchedPicture &StretchCache() const { return m_stretched; }

private:
    pn::PnStretchedPicture m_stretched;
};

void RegisterLayoutObject();
