#pragma once

#include "ports/strip_view.h"

class StripWidget;

// What screen readers see of the strip, through Qt's accessibility (AT-SPI on Linux): a window
// named by its title, and in it, left to right, its controls as the core's view names them: each
// picture a push button named by its tooltip, which a screen reader can press; the level bar a
// slider with the level in per cent, "muted" in its description while the output is muted; the
// mini strip's label a label. Nothing is read from anywhere but the view.

// Installs the interfaces' factory; once, before the strip is made.
void installStripAccessibility();

// Whether a screen reader (or any assistive program) listens now.
bool screenReadersListen();
// Tells screen readers what changed from one view to the next: the level or the mute as a value
// change of the bar, names, and controls that came or went.
void announceChanges(StripWidget& strip, const StripView& before, const StripView& after);
// The strip took the keyboard (the bar has it, where it is shown) or lost it.
void announceFocus(StripWidget& strip, bool focused);
