#pragma once
// Creates panel objects by their class name, the text the project file
// uses. Nothing is registered by itself: each kind's library offers a
// registration call that the program (and each test) makes explicitly, and
// a kind may be registered at any time before a file that uses it is read.
#include "designer/model/PnCustomObject.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>

using TPnObjectCreator = std::function<std::unique_ptr<TPnCustomObject>(TProjectDataObject *)>;

// Registering a name again replaces its creator.
void RegisterPnObjectClass(const QString &className, TPnObjectCreator create);

template <class Kind>
void RegisterPnObjectClass(const QString &className)
{
    RegisterPnObjectClass(className, [](TProjectDataObject *data) { return std::make_unique<Kind>(data); });
}

bool IsPnObjectClassRegistered(const QString &className);
// A new object of the class, or null when the name is not registered.
// Names compare exactly, letter case included.
std::unique_ptr<TPnCustomObject> CreatePnObject(const std::string &className, TProjectDataObject *projectData);
