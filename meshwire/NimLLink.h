#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

class CNimLPayloadInfo;
namespace platform {
class Event;
}

// Takes a payload a link received; the taker owns it from then on. Called on
// the link's receive thread: it must only queue the payload.
using FPRecvByLink = void (*)(CNimLPayloadInfo* payload, uint32_t reserved);

// One payload being put together from its fragments.
struct ReassemblyRecord {
    ReassemblyRecord() = default;
    ~ReassemblyRecord();
    ReassemblyRecord(const ReassemblyRecord&) = delete;
    ReassemblyRecord& operator=(const ReassemblyRecord&) = delete;

    // Adds [offset, offset + size) to the covered ranges; returns the bytes
    // now covered. A range that arrives twice is counted once, so a repeated
    // fragment can never complete a payload that still has a hole.
    uint32_t Cover(uint32_t offset, uint32_t size);

    uint32_t total = 0;
    uint32_t received = 0;
    uint32_t lastTick = 0;
    // The payload being merged; the factory's merge allocates it on the
    // first fragment, so it stays a plain pointer owned by the record.
    CNimLPayloadInfo* merged = nullptr;
    // Covered content ranges, start -> end, disjoint and not touching.
    std::map<uint32_t, uint32_t> covered;
};

// The base of every link: reference count, options and the reassembly map.
// The link manager creates links, shares them by reference count and deletes
// them with their last reference.
class CNimLLink {
public:
    CNimLLink();
    virtual ~CNimLLink();
    CNimLLink(const CNimLLink&) = delete;
    CNimLLink& operator=(const CNimLLink&) = delete;

    // Opens the link's sockets: 0, or an error (-1 here).
    virtual int Open(uint16_t option, uint64_t address, uint16_t port);
    virtual void Close();
    virtual int ReceiveData();
    // Sends one written payload: 0 sent, -1 not sent (0 here).
    virtual int SendData(CNimLPayloadInfo* payload);
    // Starts and stops the receive thread.
    virtual void StartServer();
    virtual void StopServer();

    // Reading on a waiting thread (see CNimLLinkUDP). The base has no socket
    // of its own: no caller ever takes the reader's turn.
    virtual bool TryTakeReading(platform::Event* wake);
    virtual void StopWanting(platform::Event* wake);
    virtual int ReadOnce(uint32_t timeoutMs);
    virtual void GiveUpReading();
    virtual void WakeReading();

    long AddRefCount() { return ++m_refCount; }
    long RemoveRefCount() { return --m_refCount; }
    long GetRefCount() const { return m_refCount; }
    bool GetRunningOK() const { return m_running; }
    void SetRunningOK(bool running) { m_running = running; }
    uint16_t GetLinkOpt() const { return m_linkOption; }
    void SetLinkOpt(uint16_t option) { m_linkOption = option; }
    uint32_t GetLinkType() const { return m_linkType; }
    // True when more than ms milliseconds have passed since the link was made.
    bool IsIdleTimeOver(uint32_t ms) const;
    void SetFPRecvByLink(FPRecvByLink fp) { m_fpRecv = fp; }

protected:
    void DeleteReassemblies();

    std::atomic<bool> m_running{false};
    uint16_t m_linkOption = 0;
    uint32_t m_linkType = 0;
    std::atomic<long> m_refCount{0};
    uint32_t m_createdTick = 0;
    // Key: sender address << 32 | sender port << 16 | (payload ID & 0xFFFF).
    std::map<uint64_t, std::unique_ptr<ReassemblyRecord>> m_reassembly;
    FPRecvByLink m_fpRecv = nullptr;
};
