// Canvas editing: the palette, selection, move, resize by the eight
// handles, the info label and the double-click text edit.
#include "designer/model/PnGridLayoutObj.h"
#include "designer/model/PnKindSupport.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/widgets/PnButtonCore.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/MainWin.h"
#include "designer/workbench/PnCanvasBox.h"
#include "designer/workbench/PnObjectKinds.h"
#include "designer/workbench/PnTreeView.h"

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <array>

namespace {

// Mouse positions arrive as floats; the editing works on whole pixels.
int toPixel(double v)
{
    return int(v);
}

bool near(qint64 v, qint64 c, qint64 s)
{
    return c - s < v && v < c + s;
}

// Where an object's right or bottom edge lies; saturated, as the object's
// own edges are, so a size at the end of the int range can't wrap.
qint64 farEdge(int start, int size)
{
    return pn::saturateInt(qint64(start) + size);
}

// The object's place and size, compared before and after a drag.
std::array<int, 4> geometryOf(const TPnCustomObject &o)
{
    return {o.Left, o.Top, o.Width, o.Height};
}

// The object's edge moved by a step of the pointer.
int movedBy(int edge, int lastPointer, double pointer)
{
    return pn::saturateInt(qint64(edge) - toPixel(lastPointer - pointer));
}

// The caption the double-click edits, or null for a kind without one.
QString *objectTextField(TPnCustomObject *object)
{
    if (auto *label = dynamic_cast<TPnLabelObject *>(object))
        return &label->Text;
    if (auto *button = dynamic_cast<TPnCaptionButton *>(object))
        return &button->Text;
    return nullptr;
}

} // namespace

void TMainForm::PaletteClick(int kind)
{
    m_pendingKind = kind;
    m_addPending = true;
    MultiViewObjects->hide();
}

void TMainForm::btn_selectClick()
{
    m_pendingKind = kKindSelect;
    m_addPending = false;
}

void TMainForm::selectAtPoint(bool repaint)
{
    m_selected = m_project->SelectObjectAt(QPointF(m_downPoint), false);
    OpenPropertyPanel();
    if (!m_selected)
        return;
    if (auto *node = dynamic_cast<TPnTreeWidgetNode *>(m_selected->TreeItem)) {
        QSignalBlocker block(PN_Project_View);
        PN_Project_View->setCurrentItem(node->Item());
    }
    UpdateMenuChecks();
    m_frameShown = true;
    if (repaint)
        RenderCanvas();
}

void TMainForm::pBoxMouseDown(Qt::MouseButton button, double x, double y, QPoint globalPos)
{
    TPnQueuedMessagesScope queueMessages;
    if (!m_testRun) {
        // A second button during a drag (the right one opens the menu,
        // which takes the releases): the drag ends here, where it stands.
        if (m_buttonDown)
            endDrag();
        // Typed into the panel, then a click on the canvas: the value is
        // the user's, and the drag below must start from it.
        CommitPanelEdits();
    }
    pressOnCanvas(button, x, y, globalPos);
    if (!m_testRun && button == Qt::LeftButton) {
        m_dragObject = m_selected;
        m_dragStart = m_selected ? geometryOf(*m_selected) : std::array<int, 4>{};
    }
}

void TMainForm::pressOnCanvas(Qt::MouseButton button, double x, double y, QPoint globalPos)
{
    m_buttonDown = true;
    m_downPoint = QPoint(toPixel(x), toPixel(y));

    if (m_testRun) {
        m_project->MouseDown(m_downPoint.x(), m_downPoint.y());
        ShowObjectInfo();
        return;
    }
    if (button == Qt::RightButton) {
        selectAtPoint(true);
        queueModal([this, globalPos] {
            PopupMenu_BoxPopup();
            m_module.Dialogs().Popup(*PopupMenu_Box, globalPos);
        });
        return;
    }
    if (m_addPending) {
        selectAtPoint(true);
        TPnCustomObject *created =
            CreateObject(m_pendingKind, toPixel(x), toPixel(y), toPixel(x) + 30, toPixel(y) + 20);
        m_activeHandle = 3;
        // Nothing placed (a page control without pages, a refusing grid):
        // the drag must not resize what stays selected.
        m_resizing = created != nullptr;
        m_addPending = false;
        RenderCanvas();
        OpenPropertyPanel();
        ShowObjectInfo();
        return;
    }
    if (m_frameShown) {
        m_activeHandle = HandleAt(m_downPoint.x(), m_downPoint.y());
        if (m_activeHandle == -1) {
            m_resizing = false;
            selectAtPoint(false);
            if (m_selected) {
                m_moving = true;
                m_frameShown = true;
                m_lastPoint = m_downPoint;
            } else {
                m_frameShown = false;
            }
            RenderCanvas();
        } else {
            m_resizing = true;
        }
        ShowObjectInfo();
        return;
    }
    // A press while no frame is shown only selects; dragging starts with
    // the next press.
    selectAtPoint(true);
    ShowObjectInfo();
}

void TMainForm::pBoxMouseMove(double x, double y, Qt::MouseButtons buttons)
{
    TPnQueuedMessagesScope queueMessages;
    if (m_testRun) {
        m_project->MouseMove(toPixel(x), toPixel(y));
        return;
    }
    // Its release went elsewhere (a menu, another window): the drag is over.
    if (m_buttonDown && !(buttons & Qt::LeftButton))
        endDrag();
    if (!m_buttonDown) {
        HandleAt(toPixel(x), toPixel(y));
        return;
    }
    if (m_frameShown && m_selected) {
        if (m_resizing) {
            if (!m_selected->Lock) {
                ResizeByHandle(m_activeHandle, toPixel(x), toPixel(y));
                if (m_selected->Align != alNone)
                    m_selected->AlignChildren();
            }
            RenderCanvas();
            RefreshPropertyPanel();
        } else if (m_moving && m_selected->Align == alNone && !m_selected->Lock) {
            m_selected->SetBounds(movedBy(m_selected->Left, m_lastPoint.x(), x),
                                  movedBy(m_selected->Top, m_lastPoint.y(), y), m_selected->Width,
                                  m_selected->Height);
            RenderCanvas();
            RefreshPropertyPanel();
            m_lastPoint = QPoint(toPixel(x), toPixel(y));
        }
    }
    ShowObjectInfo();
}

void TMainForm::pBoxMouseUp(double x, double y)
{
    TPnQueuedMessagesScope queueMessages;
    if (m_testRun) {
        if (m_buttonDown && m_project->Current)
            m_project->MouseUp(toPixel(x), toPixel(y));
    } else if (m_buttonDown) {
        if (m_resizing) {
            ResizeByHandle(m_activeHandle, toPixel(x), toPixel(y));
            m_project->AlignObjects();
        }
        if (m_moving && m_selected && m_selected->Align == alNone && m_frameShown && !m_selected->Lock)
            m_selected->SetBounds(movedBy(m_selected->Left, m_lastPoint.x(), x),
                                  movedBy(m_selected->Top, m_lastPoint.y(), y), m_selected->Width,
                                  m_selected->Height);
        // Before the paint: a moved object's drawing error is told anew.
        noteDragResult();
        RenderCanvas();
        // The release realigns: the panel shows where the object ended.
        RefreshPropertyPanel();
    }
    m_buttonDown = m_moving = m_addPending = m_resizing = false;
    btn_save->setEnabled(true);
}

void TMainForm::endDrag()
{
    if (!m_buttonDown)
        return;
    const bool resized = m_resizing;
    m_buttonDown = m_moving = m_addPending = m_resizing = false;
    if (m_testRun)
        return;
    if (resized)
        m_project->AlignObjects();
    noteDragResult();
    RenderCanvas();
    RefreshPropertyPanel();
    ShowObjectInfo();
}

void TMainForm::noteDragResult()
{
    const bool same = m_selected && m_selected == m_dragObject;
    m_dragObject = nullptr;
    if (same && geometryOf(*m_selected) != m_dragStart)
        markModified(m_selected);
}

void TMainForm::pBoxDblClick()
{
    if (m_testRun)
        return;
    m_buttonDown = m_moving = m_addPending = m_resizing = false;
    btn_save->setEnabled(true);
    // The text dialog is modal: it opens once the mouse event is done.
    queueModal([this] { EditObjectText(); });
}

int TMainForm::HandleAt(int x, int y)
{
    if (!m_selected)
        return -1;
    const qint64 L = m_selected->Left;
    const qint64 T = m_selected->Top;
    const qint64 R = farEdge(m_selected->Left, m_selected->Width);
    const qint64 B = farEdge(m_selected->Top, m_selected->Height);
    const qint64 cx = (L + R) / 2;
    const qint64 cy = (T + B) / 2;
    const qint64 s = m_boxSize;
    struct Zone {
        bool hit;
        int handle;
        Qt::CursorShape cursor;
    };
    const Zone zones[] = {
        {near(y, T, s) && near(x, L, s), 1, Qt::SizeFDiagCursor},
        {near(y, T, s) && near(x, R, s), 2, Qt::SizeBDiagCursor},
        {near(y, B, s) && near(x, R, s), 3, Qt::SizeFDiagCursor},
        {near(y, B, s) && near(x, L, s), 4, Qt::SizeBDiagCursor},
        {near(y, T, s) && near(x, cx, s), 5, Qt::SizeVerCursor},
        {near(y, B, s) && near(x, cx, s), 6, Qt::SizeVerCursor},
        {near(y, cy, s) && near(x, R, s), 7, Qt::SizeHorCursor},
        {near(y, cy, s) && near(x, L, s), 8, Qt::SizeHorCursor},
    };
    for (const Zone &zone : zones) {
        if (zone.hit) {
            pBox->setCursor(zone.cursor);
            return zone.handle;
        }
    }
    pBox->setCursor(Qt::ArrowCursor);
    return -1;
}

void TMainForm::ResizeByHandle(int handle, int x, int y)
{
    if (!m_frameShown || !m_selected || m_selected->Lock)
        return;
    const int L = m_selected->Left;
    const int T = m_selected->Top;
    const int R = int(farEdge(L, m_selected->Width));
    const int B = int(farEdge(T, m_selected->Height));
    switch (handle) {
    case 1:
        if (x < R && y < B)
            m_selected->SetBoundsRect(x, y, R, B);
        break;
    case 2:
        if (L < x && y < B)
            m_selected->SetBoundsRect(L, y, x, B);
        break;
    case 3:
        if (L < x && T < y)
            m_selected->SetBoundsRect(L, T, x, y);
        break;
    case 4:
        if (x < R && T < y)
            m_selected->SetBoundsRect(x, T, R, y);
        break;
    case 5:
        if (y < B)
            m_selected->SetBoundsRect(L, y, R, B);
        break;
    case 6:
        if (T < y)
            m_selected->SetBoundsRect(L, T, R, y);
        break;
    case 7:
        if (L < x)
            m_selected->SetBoundsRect(L, T, x, B);
        break;
    case 8:
        if (x < R)
            m_selected->SetBoundsRect(x, T, R, B);
        break;
    default:
        break;
    }
}

TPnCustomObject *TMainForm::CreateObject(int kind, int left, int top, int right, int bottom)
{
    const TPnObjectKind *row = PnObjectKindByCode(kind);
    if (!row)
        return nullptr;
    std::unique_ptr<TPnCustomObject> object =
        CreatePnObject(QString::fromUtf16(row->ClassName).toStdString(), m_project->ProjectData.get());
    if (!object)
        return nullptr; // a kind this build has not registered
    object->SetBoundsRect(left, top, right, bottom);
    // Action lines aim at objects by name: a new one must not share it.
    object->Name = uniqueObjectName(object->Name);

    TPnCustomObject *placed = nullptr;
    if (!m_selected) {
        placed = m_project->AddObject(std::move(object));
    } else if (auto *grid = dynamic_cast<TPnGridLayoutObject *>(m_selected)) {
        // A refused object is freed by the grid, which shows why.
        placed = grid->AddObject(std::move(object));
    } else if (auto *pages = dynamic_cast<TPnPageControlObject *>(m_selected)) {
        TPnLayoutObject *page = pages->CurrentPage();
        if (!page) {
            // Nowhere to put it: the new object is freed here.
            m_frameShown = true;
            RenderCanvas();
            BuildObjectTree();
            return nullptr;
        }
        placed = page->AddObject(std::move(object));
    } else if (auto *layout = dynamic_cast<TPnLayoutObject *>(m_selected)) {
        placed = layout->AddObject(std::move(object));
    } else {
        placed = m_project->AddObject(std::move(object));
    }
    m_selected = placed;
    m_project->Current = placed;
    m_frameShown = true;
    if (placed)
        markModified();
    RenderCanvas();
    BuildObjectTree();
    return placed;
}

void TMainForm::ShowObjectInfo()
{
    const TPnCustomObject *o = m_selected;
    l_info->setText(QStringLiteral("Top: %1   Left: %2   Height: %3   Width: %4")
                        .arg(o ? o->Top : 0)
                        .arg(o ? o->Left : 0)
                        .arg(o ? o->Height : 0)
                        .arg(o ? o->Width : 0));
}

void TMainForm::EditObjectText()
{
    if (!m_selected)
        return;
    const QString kind = m_selected->ClassName();
    if (kind != QLatin1String("TPnLabelObject") && kind != QLatin1String("TPnButtonObject") &&
        kind != QLatin1String("TPnIconButtonObject"))
        return;
    QString *text = objectTextField(m_selected);
    if (!text)
        return;
    TPnCustomObject *edited = m_selected;
    const QString edit = m_module.EditText(*text, this);
    // The dialog ran the event loop: the object must still be the one
    // selected (and so alive).
    if (m_selected != edited || edit == *text)
        return;
    *text = edit;
    markModified(m_selected);
    RenderCanvas();
    // The panel shows the text too; its next edit must not write the old one.
    RefreshPropertyPanel();
}
