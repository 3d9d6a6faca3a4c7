#pragma once

#include <QString>

// The per-run folders of the program (the mirror of the panel's flash disk):
// documents/Tovu/<profile>/Temp/<guid>. Beside each folder lies
// "<guid>.lock", which the owning process holds locked (and which names it)
// for as long as the folder is in use, so a later start can tell a folder
// left behind by a process that is gone from one that is still in use.
class CRunFolders {
public:
    // A new, empty per-run folder under the documents folder, owned by this
    // process until Remove; "" when it cannot be made.
    static QString Create(const QString& profile);
    // Same, under a given Temp folder.
    static QString CreateIn(const QString& tempRoot);
    // Removes a folder made by Create with everything in it, and its lock.
    static void Remove(const QString& folder);
    // Removes every folder this process still owns (on a termination signal).
    static void RemoveAll();

    // Removes the folders of a Temp folder whose lock no process holds, and
    // lock files left without a folder. A folder without a lock file has no
    // known owner and stays. Returns how many folders went.
    static int RemoveStale(const QString& tempRoot);
};
