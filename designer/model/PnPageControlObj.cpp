/*
 * Keeps a list of layouts as pages and switches between them. The active number, the current page
 * pointer and the pages' Visible flags describe one state, and makeActive changes all three
 * together; AddPage, WriteActivePage and the action words go through it. LoadFromJSON instead
 * takes the number from the file and looks the pointer up once the pages are read. Placement flows
 * from AlignChildren through placePage into each page's SetBounds.
 */
#include "designer/model/PnPageControlObj.h"
#include "common/NumberText.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnKindSupport.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnProjectContainer.h"

#include <algorithm>
#include <exception>
#include <limits>

TPnPageControlObject::TPnPageControlObject(TProjectDataObject *projectData) : TPnCustomObject(projectData)
{
    Name = QStringLiteral("Page Control");
}

TPnLayoutObject *TPnPageControlObject::PageAt(int page) const
{
    if (page < 0 || page >= PageCount())
        return nullptr;
    // The result is also null for a child that is not a layout, so callers test the pointer even
    // for a number in range.
    return dynamic_cast<TPnLayoutObject *>(Children[size_t(page)].get());
}

bool TPnPageControlObject::placePage(TPnLayoutObject &page)
{
    // Computed in 64 bits, since adding the padding to extreme coordinates could overflow an int;
    // the results are then limited to the int range. With Left 10, Width 200 and padding 3, the
    // page starts at 13 and is 194 wide.
    const qint64 pad = PagePadding;
    return page.SetBounds(pn::saturateInt(Left + pad), pn::saturateInt(Top + pad), pn::saturateInt(Width - 2 * pad),
                          pn::saturateInt(Height - 2 * pad));
}

void TPnPageControlObject::makeActive(int page)
{
    // The old page is hidden before the new one is looked up, so callers must pass a page that
    // exists. Hiding first also keeps the page visible when both are the same.
    if (TPnLayoutObject *old = PageAt(m_activePage))
        old->Visible = false;
    TPnLayoutObject *shown = PageAt(page);
    if (!shown)
        return;
    shown->Visible = true;
    m_currentPage = shown;
    m_activePage = page;
}

TPnLayoutObject *TPnPageControlObject::AddPage()
{
    auto page = std::make_unique<TPnLayoutObject>(ProjectData);
    placePage(*page);
    page->Locked = true;
    page->Parent = this;
    page->DesignMode = DesignMode;
    // Taken before the move, which leaves the unique_ptr empty.
    TPnLayoutObject *added = page.get();
    Children.push_back(std::move(page));
    // Read after the page has joined the list, so numbering starts at zero: the first page is
    // "Page(0)", the second "Page(1)".
    const int p = PageCount() - 1;
    added->Name = QStringLiteral("Page(%1)").arg(p);
    added->Index = p;
    added->Lock = true;
    // For the very first page the active number is still -1, so the page becomes active and there
    // is no old one to hide.
    if (p != m_activePage)
        makeActive(p);
    return added;
}

void TPnPageControlObject::WriteActivePage(int page)
{
    if (page == m_activePage || !PageAt(page))
        return;
    makeActive(page);
}

void TPnPageControlObject::RunFunction(const QString &objectName, const QString &property,
                                       const QString &subProperty, const QString &value)
{
    if (objectName == Name) {
        try {
            const QString word = property.toUpper();
            const QString sub = subProperty.toUpper();
            if (word == QLatin1String("NEXT")) {
                // Stops at the last page without wrapping: with three pages and page 2 active,
                // PageAt(3) is null and nothing changes. The limit test comes first because the
                // active number may come straight from a file, and adding one to the largest int
                // would overflow.
                if (m_activePage < std::numeric_limits<int>::max() && PageAt(m_activePage + 1))
                    makeActive(m_activePage + 1);
            } else if (word == QLatin1String("PREV")) {
                // Stops at page 0. The active page itself must exist, so a loaded number beyond
                // the pages does not step back.
                if (m_activePage > 0 && PageAt(m_activePage))
                    makeActive(m_activePage - 1);
            } else if (word == QLatin1String("PAGE")) {
                // Page numbers count from zero, so the value "1" shows the second page. A text
                // that does not parse is ignored.
                if (const auto n = pn::parseInt32(value, pn::HexPrefix::Accepted))
                    WriteActivePage(*n);
            } else {
                // The result is dropped on purpose of the silent rule below: unlike the label, a
                // refused value raises no message here.
                pn::applyLookWord(word, sub, value, &Fill, &Stroke);
            }
        } catch (const std::exception &) {
            // The page control's own words fail silently.
        }
    }
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void TPnPageControlObject::Scale(float vertical, float horizontal)
{
    pn::scaleContainer(*this, vertical, horizontal);
}

void TPnPageControlObject::Assign(const TPnCustomObject *source)
{
    const auto *s = AssignSource<TPnPageControlObject>(source);
    if (!s)
        return;
    AssignPlacement(*s, asAlign | asGroupLock);
    Fill = s->Fill;
    Stroke = s->Stroke;
}

void TPnPageControlObject::SetDesignMode(bool on)
{
    DesignMode = on;
    pn::setDesignModeOfList(Children, on);
}

void TPnPageControlObject::Draw(QPainter &canvas, bool designFrame)
{
    ApplyActions();
    pn::drawContainerBox(canvas, *this, Fill, Stroke, CornerRadius, designFrame, 1.0f,
                         QStringLiteral("Painting Label -> Error "));
    pn::drawObjectList(canvas, Children, designFrame, QStringLiteral("Error drawing object"));
}

bool TPnPageControlObject::SetBounds(int left, int top, int width, int height)
{
    return pn::setContainerBounds(*this, left, top, width, height);
}

bool TPnPageControlObject::SetBoundsRect(int left, int top, int right, int bottom)
{
    return pn::setContainerBoundsRect(*this, left, top, right, bottom);
}

void TPnPageControlObject::AlignChildren()
{
    // Each page has its own try block, so one that fails to realign does not keep the following
    // ones from being placed.
    for (int i = 0; i < PageCount(); ++i) {
        TPnLayoutObject *page = PageAt(i);
        if (!page)
            continue;
        try {
            placePage(*page);
        } catch (const std::exception &) {
            PnShowMessage(QStringLiteral("Error updating object #align 101 "));
        }
    }
}

void TPnPageControlObject::SaveToJSON(pn::Json &objects)
{
    pn::Json b = SaveBaseKeys();
    b["active_page"] = m_activePage;
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
    b["objects"] = pn::objectListJson(Children);
    // Last, so readers that stop at "objects" still find everything before.
    b["corner_radius"] = CornerRadius;
    AppendElement(objects, std::move(b));
}

void TPnPageControlObject::LoadFromJSON(const pn::Json &body)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string &k = it.key();
        const pn::Json &v = it.value();
        if (LoadBaseKey(k, v))
            continue;
        // Stored unchecked, because the pages may not have been read yet; the number is only
        // resolved after the loop.
        if (k == "active_page") m_activePage = pn::jsonInt32(v);
        else if (k == "fill") pn::fillFromJson(v, Fill);
        else if (k == "stroke") pn::strokeFromJson(v, Stroke);
        else if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
        else if (k == "objects") {
            // Read into a separate list first, so that elements can be checked before they become
            // pages. Accepted ones are appended, and pages already present stay.
            TPnObjectList read;
            LoadObjectList(v, read, this, ProjectData, DesignMode);
            for (auto &object : read) {
                // A page is a layout; anything else in the list is skipped
                // whole, as elements of unknown kinds are.
                if (dynamic_cast<TPnLayoutObject *>(object.get())) {
                    Children.push_back(std::move(object));
                } else if (ProjectData) {
                    // Takes off the element together with everything nested in it, as the whole
                    // tree is dropped when the temporary list goes.
                    ProjectData->TotalObjectsCount -= pn::countObjectTree(*object);
                }
            }
        }
    }
    UpdateEdges();
    // The designer adds new objects to CurrentPage; it must not stay empty.
    m_currentPage = PageAt(m_activePage);
}

bool TPnPageControlObject::RemoveObject(TPnCustomObject *object)
{
    // Asks the pages in order and stops at the first that finds the object. A page passed in here
    // is not found, since the search covers what lies on the pages and not the control's own list.
    for (int i = 0; i < PageCount(); ++i)
        if (TPnLayoutObject *page = PageAt(i); page && page->RemoveObject(object))
            return true;
    return false;
}

bool TPnPageControlObject::MoveObject(TPnCustomObject *object, int how)
{
    // Same search as in RemoveObject; the page that holds the object interprets the move code.
    for (int i = 0; i < PageCount(); ++i)
        if (TPnLayoutObject *page = PageAt(i); page && page->MoveObject(object, how))
            return true;
    return false;
}

void RegisterPageControlObject()
{
    // Same text as ClassName(); the factory finds the class only by this exact spelling.
    RegisterPnObjectClass<TPnPageControlObject>(QStringLiteral("TPnPageControlObject"));
}
