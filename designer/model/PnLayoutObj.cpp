/*
 * Owns a list of children and hands nearly all container work to shared pn:: helpers, which get
 * either the layout itself or its Children list. Draw paints from back to front: picture, box,
 * then children. Children enter through AddObject or LoadFromJSON, and both hand them this layout
 * as parent and its current design mode. Saving nests the children's JSON inside the layout's own
 * element, and loading reads them back from there.
 */
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnProjectContainer.h"

#include <exception>
#include <stdexcept>

TPnLayoutObject::TPnLayoutObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Layout");
}

void TPnLayoutObject::Scale(float vertical, float horizontal)
{
    pn::scaleContainer(*this, vertical, horizontal);
}

void TPnLayoutObject::Assign(const TPnCustomObject *source)
{
    const auto *s = AssignSource<TPnLayoutObject>(source);
    if (!s)
        return;
    AssignPlacement(*s, asAlign);
    CornerRadius = s->CornerRadius;
    Fill = s->Fill;
    Stroke = s->Stroke;
}

void TPnLayoutObject::SetDesignMode(bool on)
{
    // The own flag is set as well as the children's, because AddObject and LoadFromJSON later pass
    // it on to new children.
    DesignMode = on;
    pn::setDesignModeOfList(Children, on);
}

void TPnLayoutObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    // Drawn before the box, so a fill lies over the picture. An empty rectangle is left out, as
    // there is nothing to stretch the picture onto.
    if (!BgImage.isEmpty() && Width > 0 && Height > 0)
        m_stretched.draw(canvas, QRectF(Left, Top, Width, Height), BgImage.image());
    pn::drawContainerBox(canvas, *this, Fill, Stroke, CornerRadius, designFrame, 1.0f,
                         QStringLiteral("Painting Label -> Error "));
    pn::drawObjectList(canvas, Children, designFrame, QStringLiteral("Error drawing object"));
}

bool TPnLayoutObject::SetBounds(int left, int top, int width, int height)
{
    return pn::setContainerBounds(*this, left, top, width, height);
}

bool TPnLayoutObject::SetBoundsRect(int left, int top, int right, int bottom)
{
    return pn::setContainerBoundsRect(*this, left, top, right, bottom);
}

void TPnLayoutObject::AlignChildren()
{
    // Uses the edges as they are now, so Left, Top, Right and Bottom must be up to date before
    // this is called.
    pn::alignObjectList(Children, Left, Top, Right, Bottom, QStringLiteral("Error updating object #align "));
}

void TPnLayoutObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys([&](pn::Json &k) {
        k["corner_radius"] = CornerRadius;
        // For a page of a page control this is the page number that AddPage gave it.
        k["index"] = Index;
    });
    b["locked"] = Locked;
    pn::backgroundToJson(b, "layout_bgimage", BgImage);
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
    b["objects"] = pn::objectListJson(Children);
    AppendElement(objects, std::move(b));
}

void TPnLayoutObject::LoadFromJSON(const pn::Json &body)
{
    // The key names must match those in SaveToJSON. The background and "objects" readers are the
    // steps that go beyond plain values: the first may refuse its data, the second builds whole
    // child objects.
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        if (LoadBaseKey(k, v))
            continue;
        if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "index") Index = pn::jsonInt32(v);
        else if (k == "locked") Locked = pn::jsonBool(v);
        else if (k == "layout_bgimage") pn::backgroundFromJson(v, BgImage, "the layout's background is not a picture");
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
        else if (k == "objects") LoadObjectList(v, Children, this, ProjectData, DesignMode);
    }
    UpdateEdges();
}

TPnCustomObject *TPnLayoutObject::AddObject(std::unique_ptr<TPnCustomObject> child)
{
    if (!child)
        return nullptr;
    // Parent and design mode are set before the list takes ownership, so no child is ever in the
    // list without them.
    child->Parent = this;
    child->DesignMode = DesignMode;
    Children.push_back(std::move(child));
    // The pointer leads to the child, not to its slot in the list, so it stays valid while the
    // list grows and until the child is destroyed.
    return Children.back().get();
}

bool TPnLayoutObject::RemoveObject(TPnCustomObject *object)
{
    return pn::removeFromObjectTree(Children, object);
}

bool TPnLayoutObject::MoveObject(TPnCustomObject *object, int how)
{
    return pn::moveInObjectTree(Children, object, how);
}

void RegisterLayoutObject()
{
    RegisterPnObjectClass<TPnLayoutObject>(QStringLiteral("TPnLayoutObject"));
}
