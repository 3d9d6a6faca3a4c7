#pragma once

#include <mutex>
#include <set>

// Something the communication manager arbitrates: it can be asked to hold
// off while another party owns the panel's device, and single protocols
// (command tokens) of it can be held, that is answered with a default reply.
class CManageableInterface {
public:
    virtual ~CManageableInterface() = default;

    // The manager asks these under its own lock, which the object's own work
    // may be waiting for: they answer without waiting for anything.
    virtual bool Hold(unsigned kind, unsigned applicationId, unsigned argument) = 0;
    virtual void Release() = 0;
    virtual bool IsOnRunning() = 0;
    virtual unsigned GetApplicationID() = 0;
    virtual unsigned GetCurrentProtocol() = 0;

    // Holds a protocol unless it is the one being processed now (false);
    // true also when it was held already.
    bool HoldProtocol(unsigned protocol);
    void ReleaseProtocol(unsigned protocol);
    bool IsHeldProtocol(unsigned protocol) const;
    void _ClearHeldProtocolList();

protected:
    CManageableInterface() = default;
    CManageableInterface(const CManageableInterface& other);
    CManageableInterface& operator=(const CManageableInterface& other);

private:
    // The manager holds protocols from its thread while the link asks.
    mutable std::mutex m_heldLock;
    std::set<unsigned> m_heldProtocols;
};
