// Reads arbitrary text as a project file, then saves and paints what was
// read. Object kinds are stand-ins registered here: a leaf with the shared
// sub-objects and a holder that nests object lists.
#include "designer/model/PnFileValues.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnProjectContainer.h"

#include <QGuiApplication>
#include <QImage>
#include <cstddef>
#include <cstdint>

namespace {

// Carries a fill, a stroke and a font, so that the input reaches their readers and writers. The
// font is loaded and saved but not used for drawing.
class FuzzLeaf : public TPnCustomObject {
public:
    using TPnCustomObject::TPnCustomObject;
    QString ClassName() const override { return QStringLiteral("TPnFuzzLeaf"); }
    void Draw(QPainter &canvas, bool designFrame) override
    {
        // Runs before the rectangle is taken, so whatever the actions change in the geometry
        // counts in this paint.
        ApplyActions();
        const QRectF r(Left, Top, Width, Height);
        canvas.setBrush(pn::makeBrush(Fill, r));
        canvas.setPen(pn::makePen(Stroke, r));
        canvas.drawRoundedRect(r, 3, 3);
        if (designFrame && DesignMode)
            DrawDesignFrame(canvas, TPnDash::Dot);
    }
    void SaveToJSON(pn::Json &objects) override
    {
        // Every object counts itself as it is saved. ProjectData is used without a test, so the
        // object must belong to a project by now.
        ++ProjectData->TotalObjectsCount;
        pn::Json b = pn::Json::object();
        b["name"] = pn::toJson(Name);
        b["top"] = Top;
        b["left"] = Left;
        b["height"] = Height;
        b["width"] = Width;
        b["fill"] = pn::fillToJson(Fill);
        b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
        b["font"] = pn::fontToJson(Font);
        // The entry is an object with a single key, the class name, which must match the name the
        // kind is registered under.
        objects.push_back(pn::Json::object({{"TPnFuzzLeaf", std::move(b)}}));
    }
    void LoadFromJSON(const pn::Json &body) override
    {
        TPnCustomObject::LoadFromJSON(body);
        // The base class has read the body already; this loop takes the keys it knows, in any
        // order, and passes over the rest.
        for (auto it = body.begin(); it != body.end(); ++it) {
            if (it.key() == "name") Name = pn::jsonString(*it);
            else if (it.key() == "fill") pn::fillFromJson(*it, Fill);
            else if (it.key() == "stroke") pn::strokeFromJson(*it, Stroke);
            else if (it.key() == "font") pn::fontFromJson(*it, Font);
        }
        UpdateEdges();
    }
    PnFill Fill;
    PnStroke Stroke;
    PnFont Font;
};

class FuzzHolder : public TPnCustomObject {
public:
    using TPnCustomObject::TPnCustomObject;
    QString ClassName() const override { return QStringLiteral("TPnFuzzHolder"); }
    void Draw(QPainter &canvas, bool designFrame) override
    {
        ApplyActions();
        for (auto &child : Children)
            if (child->Visible)
                child->Draw(canvas, designFrame);
    }
    void SaveToJSON(pn::Json &objects) override
    {
        ++ProjectData->TotalObjectsCount;
        // The children write into an array of their own, not into the caller's list, so a holder
        // within a holder saves as a nested list.
        pn::Json children = pn::Json::array();
        for (auto &child : Children)
            child->SaveToJSON(children);
        objects.push_back(pn::Json::object({{"TPnFuzzHolder", pn::Json::object({{"objects", std::move(children)}})}}));
    }
    void LoadFromJSON(const pn::Json &body) override
    {
        TPnCustomObject::LoadFromJSON(body);
        for (auto it = body.begin(); it != body.end(); ++it)
            if (it.key() == "objects")
                LoadObjectList(*it, Children, this, ProjectData, DesignMode);
        UpdateEdges();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt picks its platform plugin while the application object is built, so this must come first.
    // The offscreen one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, as the application object must outlive this function and serve all the runs that
    // follow.
    static QGuiApplication app(*argc, *argv);
    RegisterPnObjectClass<FuzzLeaf>(QStringLiteral("TPnFuzzLeaf"));
    RegisterPnObjectClass<FuzzHolder>(QStringLiteral("TPnFuzzHolder"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Messages go to the default notifier: the log, which has no file here.
    TPnProjectContainer project;
    // Set before the load. FuzzLeaf draws its design frame only with both the frame flag and
    // DesignMode on.
    project.SetDesignMode(true);
    project.DesignFrame = true;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (project.LoadFromText(text)) {
        (void)project.SaveToBytes(pn::JsonLayout::Indented);
        QImage canvas(64, 48, QImage::Format_ARGB32_Premultiplied);
        // Declared after its image and so destroyed before it: a paint device must outlive its
        // painter.
        QPainter painter(&canvas);
        project.Paint(&painter);
        project.SelectObjectAt(QPointF(5, 5));
        // Selecting at a point need not find an object, hence the test before the removal.
        if (project.Current)
            project.RemoveObject(project.Current);
    }
    return 0;
}
