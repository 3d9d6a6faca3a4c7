#pragma once

#include <QString>

// The per-run folders of the program (the mirror of the panel's flash disk):
// documents/Tovu/<profile>/Temp/<guid>. Beside each folder lies
// "<guid>.lock", which the owning process holds locked (and which names it)
// for as long as the folder is in use, so a later start can tell a folder
// left behind by a process that is gone from one that is still in use. The
// lock file is there before its folder is made and until after it is gone.
class CRunFolders {
public:
    // A new, empty per-run folder under the documents folder, owned by this
    // process until Remove; "" when it cannot be made.
    static QString Create(const QString& profile);
    // Same, under a given Temp folder.
    static QString CreateIn(const QString& tempRoot);
    // Removes a folder made by Create with everything in it, and its lock.
    static void Remove(const QString& folder);
    // Removes every folder this process still owns (as the program ends).
    static void RemoveAll();

    // Removes the folders of a Temp folder whose lock no process holds, the
    // folders named as Create names them that have no lock file (a folder in
    // use never lacks it), and lock files left without a folder; anything
    // else in the Temp folder stays. Returns how many folders went.
    static int RemoveStale(const QString& tempRoot);
};
