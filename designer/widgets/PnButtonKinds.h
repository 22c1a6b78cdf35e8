#pragma once
// Registers the text, icon and image buttons with the object factory under
// their class names. Safe to call more than once.
void RegisterButtonKinds();
