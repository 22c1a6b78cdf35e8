#pragma once
// Registers the panel kinds of the model library (label, layout, page
// control, grid layout, image, shape, plug-in canvas) with the class-name
// factory. Programs and tests call it before reading a project file.
void RegisterModelKinds();
