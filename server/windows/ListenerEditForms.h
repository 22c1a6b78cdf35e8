#pragma once
// The edit form of a listener kind, by the listener's class name; null for
// a kind without a form in this program. Add one line per kind.
#include "server/windows/PnListenerEditForm.h"

#include <memory>

std::unique_ptr<TPnListenerEditFormBase> createListenerEditForm(const QString &className, QWidget *parent);
