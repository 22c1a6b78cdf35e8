#pragma once
// Registers every listener kind built into this program with the manager's
// class-name factory. Called once at start-up, before listeners.cfg is read.
void registerListenerKinds();
