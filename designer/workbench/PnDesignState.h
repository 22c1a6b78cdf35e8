#pragma once
// What a test run may change of a panel, kept from before the run and put
// back after it: each object's state as its file element holds it (what it
// holds has elements of its own), the values the gauges show (which the
// file does not keep, and which a run moves), and the project's variables.
// The objects themselves stay: the selection, the tree and the property
// panel keep pointing at them. UI thread only.
#include "common/Json.h"

#include <QStringList>
#include <vector>

class TPnCustomObject;
class TPnProjectContainer;

class TPnDesignState {
public:
    static TPnDesignState Take(TPnProjectContainer &project);
    // Each object whose state differs reads its element again, and the
    // variables are set back; the actions a run queued are dropped. False,
    // with nothing changed, when the project does not hold the same objects
    // as when the state was taken.
    bool PutBack(TPnProjectContainer &project) const;

private:
    struct ObjectState {
        TPnCustomObject *object = nullptr; // not owned; compared, then written
        pn::Json element;                  // {class name: body}; null when it could not be saved
        int shownValue = 0;                // gauges only
    };
    std::vector<ObjectState> m_objects; // tree order
    QStringList m_variables;
};
