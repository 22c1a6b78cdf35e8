#pragma once
// Drives a property panel control by control: each named control gets a
// new value the way a user would give it one, and the object's saved form
// shows which fields that changed.
#include "common/Json.h"
#include "designer/model/PnCustomObject.h"
#include "designer/workbench/PnColorBox.h"
#include "designer/workbench/PnKeyField.h"
#include "designer/workbench/PnSettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest/QTest>
#include <map>
#include <set>
#include <string>

namespace pntest {

using FlatJson = std::map<std::string, std::string>;

inline void flatten(const pn::Json &value, const std::string &path, FlatJson &out)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            flatten(it.value(), path.empty() ? it.key() : path + "." + it.key(), out);
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i)
            flatten(value[i], path + "[" + std::to_string(i) + "]", out);
    } else {
        out[path] = value.dump();
    }
}

// The object as the project file holds it, one entry per leaf.
inline FlatJson savedForm(TPnCustomObject &object)
{
    pn::Json objects = pn::Json::array();
    object.SaveToJSON(objects);
    FlatJson out;
    flatten(objects.at(0).begin().value(), std::string(), out);
    return out;
}

inline std::set<std::string> changedPaths(const FlatJson &before, const FlatJson &after)
{
    std::set<std::string> changed;
    for (const auto &[path, value] : before) {
        auto it = after.find(path);
        if (it == after.end() || it->second != value)
            changed.insert(path);
    }
    for (const auto &[path, value] : after)
        if (!before.count(path))
            changed.insert(path);
    return changed;
}

// Gives the control another value as a user would; false when the control
// is of no kind this knows.
inline bool poke(QWidget *control)
{
    if (auto *key = qobject_cast<TPnKeyField *>(control)) {
        QTest::keyClick(key, Qt::Key_F7);
    } else if (auto *color = qobject_cast<TPnColorBox *>(control)) {
        color->setColor(color->color() == 0xFF123456 ? 0xFF654321 : 0xFF123456);
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
    } else if (auto *check = qobject_cast<QCheckBox *>(control)) {
        check->toggle();
    } else if (auto *number = qobject_cast<QDoubleSpinBox *>(control)) {
        number->setValue(number->value() + 3 <= number->maximum() ? number->value() + 3 : number->value() - 3);
    } else if (auto *number = qobject_cast<QSpinBox *>(control)) {
        number->setValue(number->value() + 3 <= number->maximum() ? number->value() + 3 : number->value() - 3);
    } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        edit->setText(edit->text() + QStringLiteral("x"));
        emit edit->editingFinished();
    } else {
        return false;
    }
    return true;
}

struct PanelRow {
    std::string control;
    std::set<std::string> changes; // the saved fields the control edits
};

} // namespace pntest
