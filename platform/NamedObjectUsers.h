#pragma once

#include <QString>

#include <functional>

namespace platform {

// The processes of the program that use its named kernel objects (named
// locks and shared memory), counted through record locks on one file. The
// kernel drops a process's locks when it ends, however it ends, so a killed
// process is never counted. Each process holds a numbered place: the first
// free one when it joins.
//
// The named objects outlive their users unless removed. The last process to
// leave removes them, and a process that joins while no other is in removes
// what a process killed earlier left behind (a lock it held stays taken).
// Joining and leaving exclude each other across processes, so a process
// never opens a name that another is about to remove.
class NamedObjectUsers {
public:
    static constexpr int kPlaces = 64;

    // lockPath: the file the processes lock (made when missing); remove:
    // removes the named objects.
    NamedObjectUsers(QString lockPath, std::function<void()> remove);
    // Leaves when still in.
    ~NamedObjectUsers();
    NamedObjectUsers(const NamedObjectUsers&) = delete;
    NamedObjectUsers& operator=(const NamedObjectUsers&) = delete;

    // Counts this process in; false (and a debug-log line) when the lock
    // file cannot be used or every place is taken: the program then runs
    // without the count and removes nothing.
    bool Join();
    // Counts this process out; the last one out removes the named objects.
    void Leave();

    bool IsJoined() const { return m_place >= 0; }
    // This process's place, 0 for the first user; -1 when not in.
    int Place() const { return m_place; }

private:
    bool AnyOtherIn() const;

    QString m_lockPath;
    std::function<void()> m_remove;
    int m_fd = -1;
    int m_place = -1;
};

// This process among the program's users, counted in a lock file of the
// user's runtime folder. Every opening of a named object counts the process
// in first (NamedLock, NamedSharedMemory), so a process that holds a name is
// never the one it is removed under. Only a process that has said which
// names are the program's removes them; others are counted and remove nothing.
void SetProgramNamedObjects(std::function<void()> remove);
// Counts this process in, once; thread-safe. Answers its place, -1 when the
// count cannot be kept.
int UseNamedObjects();
// Counts this process out (at exit); the last one out removes the names.
void LeaveNamedObjects();
// This process's place among the users; -1 when not counted.
int NamedObjectsPlace();
// Tests count in a lock file of their own; an empty path restores the real
// one. Counts this process out of the file used before.
void SetNamedObjectsLockPathForTesting(const QString& path);

}  // namespace platform
