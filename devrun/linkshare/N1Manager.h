#pragma once

#include <cstdint>

class CCommDriver;
class CDataCollector;

// What a collector asks of the link-sharing manager that a connection module
// may install in member 4 of its member container (several panels on one
// serial link pass a token; only the holder talks to the PLC). No deliverable
// of the program creates one; the module that does supplies the behaviour.
class N1Manager {
public:
    virtual ~N1Manager() = default;

    // The panel's own station on the shared link.
    virtual uint8_t GetStationNumber() const = 0;
    // Whether link sharing is on.
    virtual bool IsN1Mode() const = 0;
    // Whether this panel now holds the token and no direct access waits for it.
    virtual bool IsTokenHeldIdle() const = 0;

    // Scan start and end, from the monitor thread.
    virtual void OnScanStart(CDataCollector* collector, CCommDriver* driver) = 0;
    virtual void OnScanEnd() = 0;
    // The collector stops: a wait for the token ends.
    virtual void OnStop() = 0;
    // Counts a user and waits for the token: 1 when the wait ended other than
    // by its time-out, 0 otherwise (the user stays counted either way).
    virtual int Lock() = 0;
    // Uncounts a user.
    virtual void Unlock() = 0;
    virtual void ShowSettingDlg() = 0;
};
