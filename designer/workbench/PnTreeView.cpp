/*
 * Mirrors a tree of model objects in a QTreeWidget through wrapper nodes. Each node stores its own
 * address in its item, which leads from a clicked item back to the node and its tagged object.
 * Nodes touch their items when freed, so they must go before the widget deletes the items.
 */
#include "designer/workbench/PnTreeView.h"
#include "designer/model/PnCustomObject.h"

#include <QTreeWidget>

namespace {
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr pn::Argb kHiddenObjectGrey = 0xFF656565;
}

TPnTreeWidgetNode::TPnTreeWidgetNode(QTreeWidgetItem *item) : m_item(item)
{
    m_item->setData(0, kNodeRole, QVariant::fromValue(quintptr(this)));
}

TPnTreeWidgetNode::~TPnTreeWidgetNode()
{
    // The object may already point to a newer node, so its link is cleared only if it is still
    // this one. The tagged object must be alive here.
    if (m_tag && m_tag->TreeItem == this)
        m_tag->TreeItem = nullptr;
    m_children.clear();
    if (m_item)
        m_item->setData(0, kNodeRole, QVariant());
}

TPnTreeNode *TPnTreeWidgetNode::AddChild(const QString &text)
{
    auto *item = new QTreeWidgetItem(m_item, QStringList{text});
    // The vector may move its pointers as it grows, but the nodes stay put, so the returned
    // address remains valid.
    m_children.push_back(std::make_unique<TPnTreeWidgetNode>(item));
    return m_children.back().get();
}

void TPnTreeWidgetNode::SetTextColor(pn::Argb color)
{
    // The model greys hidden objects with #656565, which can't be read on
    // the dark tree; the tree shows them in its own muted text colour.
    if (color == kHiddenObjectGrey) {
        // An item outside a tree has no palette to ask, hence the fixed fallback colour.
        const QTreeWidget *tree = m_item->treeWidget();
        m_item->setForeground(0, tree ? tree->palette().color(QPalette::Disabled, QPalette::Text) : QColor(0x9A, 0xA0, 0xA3));
        return;
    }
    m_item->setForeground(0, QColor::fromRgba(color));
}

void TPnTreeWidgetNode::Expand()
{
    m_item->setExpanded(true);
}

void TPnTreeWidgetNode::SetText(const QString &text)
{
    m_item->setText(0, text);
}

TPnTreeWidgetNode *TPnTreeWidgetNode::FromItem(const QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    // An item without a stored address yields 0, and so null.
    return reinterpret_cast<TPnTreeWidgetNode *>(item->data(0, kNodeRole).value<quintptr>());
}

void TPnTreeView::Clear()
{
    m_root.reset();
    m_widget->clear();
}

TPnTreeWidgetNode *TPnTreeView::NewRoot(const QString &text)
{
    // Must come before the new item is made, since clearing the widget deletes every item in it.
    Clear();
    auto *item = new QTreeWidgetItem(m_widget, QStringList{text});
    m_root = std::make_unique<TPnTreeWidgetNode>(item);
    return m_root.get();
}
