#pragma once

#include "layout/twips.h"

#include <QColor>
#include <QFont>
#include <QRect>

class QWidget;

namespace zephra {

// How the panel looks in Qt's terms: the twips of the key table in pixels,
// the panel's font and colours, and the keys' tab order.

QRect pixels(const Twips &rect);

// The panel's own face where the system has it, else the desktop's; bold.
QFont panelFont();

inline const QColor PANEL_TEAL(0, 128, 128); // the panel's ground
inline const QColor GROUP_CYAN(0, 255, 255); // the groups' ground

// A widget's ground in one colour.
void fill(QWidget *widget, const QColor &colour);

// The system's window-text colour on the groups' cyan, unless a dark desktop
// makes that light text on a light ground: then black.
QColor textColourOnCyan();

// The tab order of the keys under `root` is their reading order (tab_order.h).
void orderKeysForTab(QWidget *root);

} // namespace zephra
