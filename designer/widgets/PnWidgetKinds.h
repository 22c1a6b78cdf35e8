#pragma once
// Registers the gauge and graph kinds with the object factory: the line
// graph, LED display, percentage circle, progress bar, slider and VU meter.
// Safe to call more than once.
void RegisterGaugeKinds();
