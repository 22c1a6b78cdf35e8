#pragma once
// Shows one of several pages at a time. The pages are layouts inset by
// PagePadding; only the active one is visible. Action lines switch pages
// (NEXT, PREV, PAGE) and change the fill and frame.
#include "designer/model/PnCustomObject.h"

class TPnLayoutObject;

class TPnPageControlObject : public TPnCustomObject, public TPnObjectHolder {
public:
    explicit TPnPageControlObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnPageControlObject"); }
    void Scale(float vertical, float horizontal) override;
    void Assign(const TPnCustomObject *source) override;
    void SetDesignMode(bool on) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    bool SetBounds(int left, int top, int width, int height) override;
    bool SetBoundsRect(int left, int top, int right, int bottom) override;
    // Places every page on the inset rectangle; each page realigns its own.
    void AlignChildren() override;
    void SaveToJSON(pn::Json &objects) override;
    // Only layouts are taken as pages; other elements are skipped. The saved
    // active page becomes CurrentPage.
    void LoadFromJSON(const pn::Json &body) override;
    // Its own words swallow their errors; the base words follow in any case.
    void RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                     const QString &value) override;

    // A new page on the inset rectangle, named "Page(n)"; it becomes active.
    TPnLayoutObject *AddPage();
    int PageCount() const { return int(Children.size()); }
    // The page, or null outside 0 .. PageCount()-1.
    TPnLayoutObject *PageAt(int page) const;
    int ActivePage() const { return m_activePage; }
    // Shows the page; a number outside the pages or the active one does nothing.
    void WriteActivePage(int page);
    TPnLayoutObject *CurrentPage() const { return m_currentPage; }

    // Pages are never removed here; objects on them are.
    bool RemoveObject(TPnCustomObject *object) override;
    bool MoveObject(TPnCustomObject *object, int how) override;

    int PagePadding = 3;
    int CornerRadius = 0;
    PnFill Fill;
    PnStroke Stroke;

private:
    void makeActive(int page);
    bool placePage(TPnLayoutObject &page);

    int m_activePage = -1;
    TPnLayoutObject *m_currentPage = nullptr; // one of the pages, not owned
};

void RegisterPageControlObject();
