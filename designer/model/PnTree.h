#pragma once
// The designer's object tree, seen from the model. The workbench supplies
// nodes backed by its tree view; TPnMemoryTreeNode keeps the tree in memory
// for headless use and tests.
//
// Contract between nodes and objects (both hold plain pointers to each
// other): an object being destroyed calls SetTag(nullptr) on its TreeItem,
// and a node being destroyed clears its tag object's TreeItem.
#include "common/ColorText.h"

#include <QString>
#include <memory>
#include <vector>

class TPnCustomObject;

class TPnTreeNode {
public:
    virtual ~TPnTreeNode() = default;
    // A new item owned by this one, placed under it.
    virtual TPnTreeNode *AddChild(const QString &text) = 0;
    virtual void SetTag(TPnCustomObject *object) = 0;
    virtual TPnCustomObject *Tag() const = 0;
    virtual void SetTextColor(pn::Argb color) = 0;
    virtual void Expand() = 0;
};

class TPnMemoryTreeNode : public TPnTreeNode {
public:
    explicit TPnMemoryTreeNode(QString text = {}) : Text(std::move(text)) {}
    ~TPnMemoryTreeNode() override;

    TPnTreeNode *AddChild(const QString &text) override;
    void SetTag(TPnCustomObject *object) override { m_tag = object; }
    TPnCustomObject *Tag() const override { return m_tag; }
    void SetTextColor(pn::Argb color) override { TextColor = color; }
    void Expand() override { Expanded = true; }

    QString Text;
    pn::Argb TextColor = 0; // 0: the view's default colour
    bool Expanded = false;
    std::vector<std::unique_ptr<TPnMemoryTreeNode>> Children;

private:
    TPnCustomObject *m_tag = nullptr;
};
