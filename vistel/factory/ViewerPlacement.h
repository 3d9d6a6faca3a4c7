#pragma once

#include "vistel/screens/Screen.h"

#include <memory>

// Adds a grid, graph, editor or memo pad to its parent and, only once the
// parent has taken it, makes it the screen's object of its kind, which the
// viewer, grid and memo actions command. A parent that refuses the object
// (its depth is taken) leaves the screen's object of that kind as it was,
// and the refused object is deleted here, so that no command and no partner
// ever reaches an object the screen does not own. Answers the object added,
// or null.
template <class T>
T* AddAsViewer(CGraphic* parent, std::unique_ptr<T> object, CScreen::Viewer kind)
{
    T* added = object.get();
    if (!parent || !added || !parent->Add(added))
        return nullptr;
    object.release();
    if (auto* screen = dynamic_cast<CScreen*>(parent))
        screen->SetViewer(kind, added);
    return added;
}
