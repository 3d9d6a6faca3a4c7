#pragma once

#include "kernit/system/Singleton.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

class CAbstractDocumentBuilder;
class CSafeBackupManager;

enum BAK_TYPE : int {
    BAK_TYPE_1 = 1,
    BAK_TYPE_2 = 2,
};

// One FIFO of backup jobs with its worker thread. Once queued, a builder
// belongs to the queue: the worker deletes it after building it, and the
// queue deletes any that were never built.
class CSafeBackupQueue {
public:
    explicit CSafeBackupQueue(CSafeBackupManager* owner);
    ~CSafeBackupQueue();
    CSafeBackupQueue(const CSafeBackupQueue&) = delete;
    CSafeBackupQueue& operator=(const CSafeBackupQueue&) = delete;

    // dropped, when given, is set before the builder's complete event when the
    // queue stops without building it, so a waiting requester can tell.
    void Push(CAbstractDocumentBuilder* builder, bool* dropped = nullptr);
    // Asks the worker to stop taking jobs.
    void RequestStop();
    // Jobs queued and not yet taken by the worker.
    size_t Pending();

private:
    void Run();

    CSafeBackupManager* m_owner;
    struct Job {
        CAbstractDocumentBuilder* builder;
        bool* dropped;
    };
    std::deque<Job> m_fifo;
    platform::Event m_work{true, false};
    std::atomic<bool> m_running{true};
    std::mutex m_lock;
    platform::Thread m_thread;
};

// Runs backup jobs away from the threads that request them, one document at
// a time across the whole system: DelegateBackup queues a builder and blocks
// until the document is done.
class CSafeBackupManager {
public:
    static CSafeBackupManager* Instance();
    static CSafeBackupManager* GetInstance() { return t_pBakManager.GetInstance(); }
    static void ResetForTesting() { t_pBakManager.ResetForTesting(); }

    // Stops both workers; builders still queued are deleted unbuilt, and a
    // requester waiting for one of them is released.
    ~CSafeBackupManager();
    CSafeBackupManager(const CSafeBackupManager&) = delete;
    CSafeBackupManager& operator=(const CSafeBackupManager&) = delete;

    // 1 when the job was handed over and completed; 0 (the caller keeps the
    // builder) for a type other than 1 or 2, and 0 when the job was dropped
    // unbuilt at shutdown. result and flag are not touched.
    int DelegateBackup(int type, CAbstractDocumentBuilder* builder, int& result, int flag);
    // Only while no job is being built: 1 stops the workers taking jobs, any
    // other value lets them go on. Returns 1 when applied, else 0.
    int PauseBackup(int pause);
    void SetIdle(int idle) { m_idle = idle; }
    platform::Event* GetContinueEvent() { return &m_pause; }
    // Jobs queued on a type, for tests and callers that must hand over without waiting.
    CSafeBackupQueue* GetQueue(int type);

protected:
    void _LockSafeBk() { m_lock.lock(); }
    void _UnlockSafeBk() { m_lock.unlock(); }

private:
    CSafeBackupManager();

    static kernit::SingletonSlot<CSafeBackupManager> t_pBakManager;

    platform::Event m_pause{true, true};
    std::atomic<int> m_idle{1};
    std::recursive_mutex m_lock;
    std::unique_ptr<CSafeBackupQueue> m_queue1;
    std::unique_ptr<CSafeBackupQueue> m_queue2;
};
