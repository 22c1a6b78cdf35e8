/*
 * Take walks the object tree and records per object its own saved element and, for a gauge, the
 * shown value. PutBack walks the tree again in the same order, checks that it meets the same
 * objects, and then writes back what differs. An object that fails to save or load is logged and
 * does not stop the others.
 */
#include "designer/workbench/PnDesignState.h"

#include "common/LogFile.h"
#include "designer/model/PnProjectContainer.h"
#include "designer/widgets/PnPercentageCircleObj.h"
#include "designer/widgets/PnProgressObj.h"
#include "designer/widgets/PnSliderObj.h"
#include "designer/widgets/PnVuMeterObj.h"

#include <exception>

namespace {

// Lists a parent before its children, at any depth. Take and PutBack rely on this fixed order to
// compare position by position.
void collectObjects(const TPnObjectList &list, std::vector<TPnCustomObject *> &out)
{
    for (const auto &object : list) {
        out.push_back(object.get());
        collectObjects(object->Children, out);
    }
}

// The value a gauge shows: dragged or set by the run's actions, and kept
// in no file.
int *shownValue(TPnCustomObject &object)
{
    if (auto *slider = dynamic_cast<TPnSliderObject *>(&object))
        return &slider->Value;
    if (auto *bar = dynamic_cast<TPnProgressObject *>(&object))
        return &bar->Value;
    if (auto *circle = dynamic_cast<TPnPercentageCircleObject *>(&object))
        return &circle->Value;
    if (auto *meter = dynamic_cast<TPnVuMeterObject *>(&object))
        return &meter->Value;
    return nullptr;
}

// The object's element without what it holds; the project's object count
// is left as it was.
pn::Json ownElement(TPnCustomObject &object)
{
    // The children are moved out for the time of the save, so SaveToJSON finds none to write. The
    // destructor moves them back and restores the count, also when the save throws.
    struct Held {
        TPnCustomObject &object;
        TPnObjectList children;
        int counted;
        ~Held()
        {
            object.Children = std::move(children);
            if (object.ProjectData)
                object.ProjectData->TotalObjectsCount = counted;
        }
    } held{object, std::move(object.Children), object.ProjectData ? object.ProjectData->TotalObjectsCount : 0};
    pn::Json elements = pn::Json::array();
    object.SaveToJSON(elements);
    // An object that wrote nothing gives a null element, which PutBack skips.
    return elements.empty() ? pn::Json() : std::move(elements[0]);
}

void logFailure(const TPnCustomObject &object, const std::exception &e)
{
    QString text = object.Name + QStringLiteral(": ") + QString::fromUtf8(e.what());
    // Keeps a message of several lines on one line of the log.
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    PnLog().Error(QStringLiteral("[Test run] ") + text);
}

} // namespace

TPnDesignState TPnDesignState::Take(TPnProjectContainer &project)
{
    TPnDesignState state;
    std::vector<TPnCustomObject *> objects;
    collectObjects(project.Objects, objects);
    state.m_objects.reserve(objects.size());
    for (TPnCustomObject *object : objects) {
        ObjectState kept;
        kept.object = object;
        try {
            kept.element = ownElement(*object);
        } catch (const std::exception &e) {
            // Left as the run leaves it.
            logFailure(*object, e);
        }
        if (const int *value = shownValue(*object))
            kept.shownValue = *value;
        state.m_objects.push_back(std::move(kept));
    }
    state.m_variables = project.ProjectData->VariablesItems().lines();
    return state;
}

bool TPnDesignState::PutBack(TPnProjectContainer &project) const
{
    std::vector<TPnCustomObject *> objects;
    collectObjects(project.Objects, objects);
    // Sizes come first, so that the index below is valid in both lists. The pointers are compared
    // but not followed until all match, since a kept one may belong to a deleted object.
    if (objects.size() != m_objects.size())
        return false;
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i] != m_objects[i].object)
            return false;
    for (const ObjectState &kept : m_objects) {
        TPnCustomObject &object = *kept.object;
        // Set before the element is compared, because a match skips the rest of the loop.
        if (int *value = shownValue(object))
            *value = kept.shownValue;
        if (!kept.element.is_object() || kept.element.empty())
            continue;
        try {
            if (ownElement(object) == kept.element)
                continue;
            // Loading may count the object again although it is not new.
            const int counted = project.ProjectData->TotalObjectsCount;
            // The element has one key, the class name; its value is the body to load.
            object.LoadFromJSON(kept.element.begin().value());
            project.ProjectData->TotalObjectsCount = counted;
        } catch (const std::exception &e) {
            logFailure(object, e);
        }
    }
    project.ProjectData->VariablesItems().setLines(m_variables);
    project.ProjectData->ClearActions();
    project.ForgetPaintErrors();
    return true;
}
