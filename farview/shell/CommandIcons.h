#pragma once

#include <QIcon>

// The picture of a frame command on the tool bar and in the menus: the
// desktop icon theme's icon of the standard name where the theme has one,
// else the program's own drawing. A null icon for a command without one.
QIcon CommandIcon(int id);

// The program's own drawing alone (what shows without an icon theme).
QIcon OwnCommandIcon(int id);
