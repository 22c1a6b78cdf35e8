#pragma once
// The model's tree sink backed by a QTreeWidget: each node wraps one item
// and remembers the object it stands for. Nodes are owned by their parent
// node; the widget owns the items. Freeing the root node clears every
// object's TreeItem, so the tree can be rebuilt at any time.
#include "designer/model/PnTree.h"

#include <QString>
#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

class TPnTreeWidgetNode final : public TPnTreeNode {
public:
    explicit TPnTreeWidgetNode(QTreeWidgetItem *item);
    ~TPnTreeWidgetNode() override;

    TPnTreeNode *AddChild(const QString &text) override;
    void SetTag(TPnCustomObject *object) override { m_tag = object; }
    TPnCustomObject *Tag() const override { return m_tag; }
    void SetTextColor(pn::Argb color) override;
    void Expand() override;

    void SetText(const QString &text);
    QTreeWidgetItem *Item() const { return m_item; }
    // The node an item of the widget belongs to, or null.
    static TPnTreeWidgetNode *FromItem(const QTreeWidgetItem *item);

private:
    QTreeWidgetItem *m_item; // owned by the widget
    TPnCustomObject *m_tag = nullptr;
    std::vector<std::unique_ptr<TPnTreeWidgetNode>> m_children;
};

// Owns the root node of one tree widget.
class TPnTreeView {
public:
    explicit TPnTreeView(QTreeWidget *widget) : m_widget(widget) {}
    ~TPnTreeView() { Clear(); }

    // Empties the widget and forgets every node.
    void Clear();
    // A fresh root item with the text; the previous tree is cleared first.
    TPnTreeWidgetNode *NewRoot(const QString &text);
    TPnTreeWidgetNode *Root() const { return m_root.get(); }

private:
    QTreeWidget *m_widget;
    std::unique_ptr<TPnTreeWidgetNode> m_root;
};
