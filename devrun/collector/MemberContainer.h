#pragma once

#include "devrun/collector/CollectorCallbacks.h"
#include "devrun/collector/MapPLCErrorStr.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CSortableObArray;
class CommTraceBuffer;
class CDeviceInfomation;
class N1Manager;

// Numbered members of a collector that modules and the engine read and write
// by number, and the numbered callback slots (DCFN_*).
//
// Members are 4-byte values, except those that hold a pointer: they are as
// wide as a pointer, and GetMemberSize reports that width, so a caller always
// asks with the size the query gave. Each member is a single value written by
// one thread and read by others without a lock.
class CMemberContainer {
public:
    // Member numbers.
    static constexpr int kImmediateList = 1;        // list of blocks to read before the next scan (owned)
    static constexpr int kLastAddedBlock = 2;       // block the last AddDevice created or joined
    static constexpr int kImmediateLock = 3;        // lock of member 1 (owned)
    static constexpr int kN1Manager = 4;            // link-sharing manager, when installed
    static constexpr int kHSTotalTimeouts = 5;      // first HS address of the per-connection words; 0 default
    static constexpr int kHSMaxRetries = 6;
    static constexpr int kHSLastRetries = 7;
    static constexpr int kHSMaxConsecutiveTimeouts = 8;
    static constexpr int kErrorGroups = 9;          // error-text groups (owned)
    static constexpr int kMergeCyclic = 10;         // nonzero: cyclic blocks merge into longer reads
    static constexpr int kInTimeout = 11;           // the connection is in time-out
    static constexpr int kTrace = 12;               // communication trace (owned)
    static constexpr int kHardStop = 13;            // nonzero after Stop(nonzero): every exchange gives up
    static constexpr int kHardStopTick = 14;
    static constexpr int kPassThrough = 15;         // 1 while a pass-through exchange runs
    static constexpr int kMuteNak = 16;             // nonzero: a new NAK is not announced
    static constexpr int kLastNakTick = 17;         // tick of the last NAK notice, 0 when none
    static constexpr int kRemoveEcho = 18;          // remove the request's echo on an RS-485 line
    static constexpr int kScanning = 19;            // 1 while a scan runs
    static constexpr int kModuleBusy = 20;          // nonzero while a module keeps the collector busy
    static constexpr int kAbortScan = 21;           // abort the scan in progress
    static constexpr int kFirstMember = 1;
    static constexpr int kLastMember = 21;

    CMemberContainer();
    // Frees the owned members; the trace is flushed as it goes.
    virtual ~CMemberContainer();
    CMemberContainer(const CMemberContainer&) = delete;
    CMemberContainer& operator=(const CMemberContainer&) = delete;

    // Copy one member out or in: 1 only for numbers 1 to 21 with the size that
    // GetMemberSize reports. The owned members (1, 3, 9, 12) cannot be set: the
    // call answers 1 and changes nothing. Members 4 and 12 leave the
    // destination untouched while they are null.
    int GetMember(int number, void* destination, int size) const;
    int SetMember(int number, const void* source, int size);
    // 4, or a pointer's size for the members that hold a pointer; 0 for a
    // number outside 1 to 21.
    static int GetMemberSize(int number);
    static bool IsPointerMember(int number);

    // Callback slots 1 to 13: 1 when stored (a null function is stored as null
    // and answers 0).
    int SetFunction(int number, void* function);
    void* GetFunction(int number) const;
    template <typename F>
    F Function(int number) const
    {
        return reinterpret_cast<F>(GetFunction(number));
    }

    // Typed access for the collector (no read-only rule).
    uint32_t Value(int number) const;
    void SetValue(int number, uint32_t value);
    CSortableObArray* ImmediateList() const { return m_pImmediateList.get(); }
    std::recursive_mutex* ImmediateLock() const { return m_pImmediateLock.get(); }
    CPLCErrorGroups* ErrorGroups() const { return m_pErrorGroups.get(); }
    CommTraceBuffer* Trace() const { return m_pTrace.get(); }
    N1Manager* GetN1Manager() const { return reinterpret_cast<N1Manager*>(m_members[kN1Manager].load()); }
    CDeviceInfomation* LastAddedBlock() const
    {
        return reinterpret_cast<CDeviceInfomation*>(m_members[kLastAddedBlock].load());
    }
    void SetLastAddedBlock(CDeviceInfomation* block)
    {
        m_members[kLastAddedBlock].store(reinterpret_cast<uintptr_t>(block));
    }

private:
    static bool IsValid(int number) { return number >= kFirstMember && number <= kLastMember; }

    std::unique_ptr<CSortableObArray> m_pImmediateList;
    std::unique_ptr<std::recursive_mutex> m_pImmediateLock;
    std::unique_ptr<CPLCErrorGroups> m_pErrorGroups;
    std::unique_ptr<CommTraceBuffer> m_pTrace;
    std::atomic<uintptr_t> m_members[kLastMember + 1] = {};
    std::atomic<void*> m_functions[DCFN_LAST + 1] = {};
};
