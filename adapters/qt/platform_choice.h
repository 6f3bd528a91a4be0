#pragma once

// On a Wayland session the strip goes through the X server the session offers (Xwayland), where
// one answers: there its place, its staying on top and its shape are its own to set, while on
// Wayland itself the compositor decides them. A platform the user chose (QT_QPA_PLATFORM, or
// -platform on the command line) is kept. Call it before the application object is made.
void preferX11OnWayland(int argc, char** argv);

// Whether the program runs on Wayland itself, with no X server in between.
bool onWaylandItself();
