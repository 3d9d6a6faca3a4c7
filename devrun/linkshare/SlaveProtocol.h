#pragma once

#include "devrun/collector/Protocol.h"

// The frame maker of a slave module: a slave answers requests and builds no
// read, write or monitor requests of its own.
class CSlaveProtocol : public CProtocol {
public:
    void MakeReadProtocol(unsigned long, unsigned int, unsigned int, tagVARIANT*, tagVARIANT*) override {}
    void MakeWriteProtocol(unsigned long, unsigned int, unsigned char*, tagVARIANT*, tagVARIANT*) override {}
    void MakeMonitorProtocol(unsigned int, tagVARIANT*, tagVARIANT*, tagVARIANT*) override {}
};
