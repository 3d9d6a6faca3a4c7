#pragma once

#include "meshwire/NimLApp.h"
#include "platform/Event.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

class CNimLMethod;
class CNimLPayloadInfo;

// The base of the PC's own link servers: a thread that takes one request at a
// time, answers every method of it from the server's method table and sends
// the answer back under the server's link key. Only requests that come from
// the node the link was opened for are answered; others are dropped.
//
// Calling order: open the link and register sCallbackNotify under the
// server's endpoint key (delivered directly, as the thread reads the link),
// SetLinkKey, SetPeerAddress, Start; at the end Stop, then deregister.
class CAbstractNimLAPPSvr : public CNimLApp {
public:
    // The exit code of the server thread.
    static constexpr int kThreadExit = 10000;

    ~CAbstractNimLAPPSvr() override;

    void SetLinkKey(uint64_t key) { m_linkKey = key; }
    uint64_t GetLinkKey() const { return m_linkKey; }
    // The node (IPv4, host order) whose requests are answered; until it is
    // set, none are.
    void SetPeerAddress(uint32_t address) { m_peer = address; }

    // Starts the server thread once.
    virtual void Start();
    // Ends receiving and waits for the server thread.
    virtual void Stop();

    // The answer to a request (the caller deletes it): every method of the
    // request gets a method of the same ID and sub-ID, filled when its
    // sub-ID is 1 and its ID is in the table. Null for a request from another
    // node.
    CNimLPayloadInfo* Answer(const CNimLPayloadInfo* request);

    // One method of the table; false for an ID the table does not hold.
    virtual bool Serve(const CNimLMethod& request, CNimLMethod& response) = 0;

    // Reads the parameters of a request; a missing or short parameter
    // leaves Ok false.
    class Params {
    public:
        explicit Params(const CNimLMethod& method) : m_method(method) {}
        uint32_t U32(int index);
        // A u32 byte length at index and the UTF-16 text that follows it;
        // the length must be the text's.
        QString Text(int index);
        std::span<const uint8_t> Bytes(int index, uint64_t need);
        bool Ok() const { return m_ok; }

    private:
        const CNimLMethod& m_method;
        bool m_ok = true;
    };

    // An answer: its result and parameters, in order.
    struct Reply {
        struct Param {
            uint8_t typeId;
            uint32_t unitSize;
            uint16_t count;
            QByteArray data;
        };
        uint32_t result = 0;
        std::vector<Param> params;

        // Bytes: units of one byte, or one unit of the whole length when the
        // count cannot hold it.
        void Bytes(const QByteArray& data);
        // One unit of the whole length.
        void Block(const QByteArray& data);
        void U32(uint32_t value);
        // Data, then its u32 length.
        void BytesAndLength(const QByteArray& data);
        void BlockAndLength(const QByteArray& data);
    };
    static void Fill(CNimLMethod& response, const Reply& reply);

protected:
    CAbstractNimLAPPSvr() = default;

private:
    void Run();
    int ServeStep();

    uint64_t m_linkKey = 0;
    std::atomic<uint32_t> m_peer{0};
    std::unique_ptr<std::thread> m_thread;
    platform::Event m_serverEnded{true, false};
};
