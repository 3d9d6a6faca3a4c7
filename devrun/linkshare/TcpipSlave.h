#pragma once

#include "devrun/linkshare/Slave.h"

// A slave on TCP/IP: no answer loop of its own, its driver hands each
// request to OnReceivedData.
class CTcpipSlave : public CSlave {
public:
    ~CTcpipSlave() override;

    int IsAvailableStart() override { return 1; }
    void End() override;
    // 1 when the driver is open, else whether it opens now.
    int Start() override;
    int Stop(int) override { return 1; }
    unsigned int OnMonitorProcess() override { return 0; }
};
