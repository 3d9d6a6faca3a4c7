#pragma once

#include "devrun/linkshare/CommEventWait.h"
#include "devrun/linkshare/Slave.h"

// A slave on a serial line: its monitor thread waits for bytes, gathers a
// request until the frame check calls it complete or the receive limit
// (time-out + wait-before-send) passes, and sends the module's answer.
class CSerialSlave : public CSlave {
public:
    // The port events the answer loop waits for.
    static constexpr uint32_t kEventMask = EV_RXCHAR | EV_BREAK | EV_ERR;

    CSerialSlave();
    ~CSerialSlave() override;

    unsigned int OnMonitorProcess() override;
    void DestroyMonitorThread() override;

private:
    // Gathers one request after a port event and answers it.
    void AnswerRequest(unsigned char* answer);

    CCommEventWait m_Events;
};
