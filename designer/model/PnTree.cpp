/*
 * Gives each node ownership of its children and clears an object's back pointer only if it still
 * names this node.
 */
#include "designer/model/PnTree.h"
#include "designer/model/PnCustomObject.h"

TPnMemoryTreeNode::~TPnMemoryTreeNode()
{
    if (m_tag && m_tag->TreeItem == this)
        m_tag->TreeItem = nullptr;
}

TPnTreeNode *TPnMemoryTreeNode::AddChild(const QString &text)
{
    Children.push_back(std::make_unique<TPnMemoryTreeNode>(text));
    return Children.back().get();
}
