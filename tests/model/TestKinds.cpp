/*
 * Implements two drawable model objects, a text box and a holder that owns child objects, with
 * enough behaviour to drive saving, loading, drawing and run-time commands. Both apply their
 * queued actions at the start of Draw, and both save by raising the project's object total and
 * appending a single-key object, named after the class, to the caller's array. Loading runs the
 * base class first, then the keys handled here, then UpdateEdges. The box can be told to throw
 * while drawing or saving, and the holder passes drawing, saving, removal and reordering down to
 * its children.
 */
#include "TestKinds.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnProjectContainer.h"

#include <stdexcept>

namespace pntest {

TestBox::TestBox(TProjectDataObject *data) : TPnCustomObject(data)
{
    Name = QStringLiteral("Box");
    Fill.Kind = TPnBrushKind::Solid;
    Fill.Color = 0xFF336699;
    Stroke.Kind = TPnBrushKind::Solid;
}

void TestBox::Assign(const TPnCustomObject *source)
{
    // A null source or one of another class leaves the box untouched. The class check is also what
    // makes the static_cast below valid.
    if (!source || source->ClassName() != ClassName())
        return;
    TPnCustomObject::Assign(source);
    Text = static_cast<const TestBox *>(source)->Text;
}

void TestBox::Draw(QPainter &canvas, bool designFrame)
{
    // Actions run before the rectangle is built, so a change they make to position or size shows
    // in this same frame. They have also run by the time ThrowInDraw takes effect.
    ApplyActions();
    if (ThrowInDraw)
        throw std::runtime_error("box broke");
    const QRectF r(Left, Top, Width, Height);
    canvas.setBrush(pn::makeBrush(Fill, r));
    canvas.setPen(pn::makePen(Stroke, r));
    canvas.drawRoundedRect(r, CornerRadius, CornerRadius);
    if (designFrame && DesignMode)
        DrawDesignFrame(canvas, TPnDash::Dot);
    canvas.setFont(pn::makeFont(Font));
    canvas.setPen(QColor::fromRgba(TextColor));
    canvas.drawText(r, pn::textAlignFlags(TextAlign, TPnTextAlign::Center) | Qt::TextDontClip,
                    ProjectData ? ProjectData->ReplaceVariables(Text) : Text);
}

void TestBox::SaveToJSON(pn::Json &objects)
{
    // Throwing ahead of the counter and the push_back leaves both the total and the caller's array
    // as they were.
    if (ThrowInSave)
        throw std::runtime_error("box can't be saved");
    if (ProjectData)
        ++ProjectData->TotalObjectsCount;
    pn::Json b = pn::Json::object();
    b["name"] = pn::toJson(Name);
    b["top"] = Top;
    b["left"] = Left;
    b["height"] = Height;
    b["width"] = Width;
    b["text"] = pn::toJson(Text);
    b["corner_radius"] = CornerRadius;
    b["text_color"] = pn::colorJson(TextColor);
    b["text_align"] = pn::toJson(TextAlignToString(TextAlign));
    b["margin_right"] = MarginRight;
    b["margin_left"] = MarginLeft;
    b["margin_top"] = MarginTop;
    b["margin_bottom"] = MarginBottom;
    b["align"] = Align;
    b["enabled"] = Enabled;
    b["visible"] = Visible;
    b["group"] = Group;
    b["commandkey"] = pn::toJson(CommandKey);
    b["actions_on"] = pn::toJson(ActionsOn);
    b["picture"] = pn::pictureJson(Picture);
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
    b["font"] = pn::fontToJson(Font);
    objects.push_back(pn::Json::object({{"TPnTestBox", std::move(b)}}));
}

void TestBox::LoadFromJSON(const pn::Json &body)
{
    TPnCustomObject::LoadFromJSON(body);
    // Walks the keys present in the body, so a missing key leaves its field alone and an unknown
    // one is ignored. Position and size have no branch here and are left to the base class.
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        if (k == "name") Name = pn::jsonString(v);
        else if (k == "text") Text = pn::jsonString(v);
        else if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "text_color") TextColor = pn::jsonColor(v);
        else if (k == "text_align") TextAlign = StringToTextAlign(pn::jsonString(v));
        else if (k == "margin_right") MarginRight = pn::jsonInt32(v);
        else if (k == "margin_left") MarginLeft = pn::jsonInt32(v);
        else if (k == "margin_top") MarginTop = pn::jsonInt32(v);
        else if (k == "margin_bottom") MarginBottom = pn::jsonInt32(v);
        else if (k == "align") Align = pn::jsonInt32(v);
        else if (k == "enabled") Enabled = pn::jsonBool(v);
        else if (k == "visible") Visible = pn::jsonBool(v);
        else if (k == "group") Group = pn::jsonInt32(v);
        else if (k == "commandkey") CommandKey = pn::jsonString(v);
        else if (k == "actions_on") ActionsOn = pn::jsonString(v);
        else if (k == "picture") pn::pictureFromJson(v, Picture);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
        else if (k == "font") pn::fontFromJson(v, Font);
    }
    UpdateEdges();
}

void TestBox::RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                          const QString &value)
{
    // The object name must match exactly, but the property matches in any letter case.
    if (objectName == Name && property.toUpper() == QLatin1String("TEXT")) {
        Text = value;
        return;
    }
    // Gives tests a command that throws on demand, to see how callers cope with a failing action.
    if (objectName == Name && property.toUpper() == QLatin1String("FAIL"))
        throw std::runtime_error("bad word");
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

TestLayout::TestLayout(TProjectDataObject *data) : TPnCustomObject(data)
{
    Name = QStringLiteral("Layout");
}

void TestLayout::SetDesignMode(bool on)
{
    DesignMode = on;
    // Each direct child gets the flag, but only a child of this same class is asked to pass it
    // further down.
    for (auto &child : Children) {
        child->DesignMode = on;
        if (child->ClassName() == ClassName())
            child->SetDesignMode(on);
    }
}

void TestLayout::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    if (designFrame && DesignMode)
        DrawDesignFrame(canvas, TPnDash::Dash);
    // Children are painted in list order, so later ones cover earlier ones. A hidden child is not
    // drawn from here, and so its queued actions are not applied from here either.
    for (auto &child : Children)
        if (child->Visible)
            child->Draw(canvas, designFrame);
}

void TestLayout::SaveToJSON(pn::Json &objects)
{
    if (ProjectData)
        ++ProjectData->TotalObjectsCount;
    pn::Json b = pn::Json::object();
    b["name"] = pn::toJson(Name);
    b["top"] = Top;
    b["left"] = Left;
    b["height"] = Height;
    b["width"] = Width;
    pn::Json children = pn::Json::array();
    // Children append to their own array and the holder joins the caller's array last, so a child
    // that throws leaves that array unchanged. A holder with two boxes adds three to the total.
    for (auto &child : Children)
        child->SaveToJSON(children);
    b["objects"] = std::move(children);
    objects.push_back(pn::Json::object({{"TPnLayoutObject", std::move(b)}}));
}

void TestLayout::LoadFromJSON(const pn::Json &body)
{
    TPnCustomObject::LoadFromJSON(body);
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.key() == "name")
            Name = pn::jsonString(*it);
        else if (it.key() == "objects")
            LoadObjectList(*it, Children, this, ProjectData, DesignMode);
    }
    UpdateEdges();
}

bool TestLayout::RemoveObject(TPnCustomObject *object)
{
    // Direct children are tried before nested holders. Erasing destroys the object, because
    // Children owns it, so the caller's pointer must not be used after a true result.
    for (auto it = Children.begin(); it != Children.end(); ++it)
        if (it->get() == object) {
            Children.erase(it);
            return true;
        }
    for (auto &child : Children)
        if (auto *holder = dynamic_cast<TestLayout *>(child.get()); holder && holder->RemoveObject(object))
            return true;
    return false;
}

bool TestLayout::MoveObject(TPnCustomObject *object, int how)
{
    if (pn::moveObjectInList(Children, object, how))
        return true;
    for (auto &child : Children)
        if (auto *holder = dynamic_cast<TestLayout *>(child.get()); holder && holder->MoveObject(object, how))
            return true;
    return false;
}

TPnCustomObject *TestLayout::AddObject(std::unique_ptr<TPnCustomObject> child)
{
    // Parent and design mode have to be set before the move, which leaves child empty. The
    // returned pointer does not own the object.
    child->Parent = this;
    child->DesignMode = DesignMode;
    Children.push_back(std::move(child));
    return Children.back().get();
}

void registerTestKinds()
{
    // The names given here must equal the keys SaveToJSON wraps each body in, since those keys
    // identify the class in a saved list.
    RegisterPnObjectClass<TestBox>(QStringLiteral("TPnTestBox"));
    RegisterPnObjectClass<TestLayout>(QStringLiteral("TPnLayoutObject"));
}

} // namespace pntest
