#pragma once

#include "devrun/collector/DataCollector.h"

#include <memory>

// The base of a collector that answers a master device on the link instead of
// polling a PLC: the master reads and writes the panel's devices. A slave
// connection module supplies the frame check and MakeSlaveAnswer.
class CSlave : public CDataCollector {
public:
    CSlave();
    ~CSlave() override;

    void Load(int connection, unsigned long version, const QString& folder) override;
    void FlexibleInit(unsigned long version, const unsigned char* settings, unsigned int length,
                      unsigned int& used) override;
    // A request from the driver: answered when complete (or when the module
    // asked for a NAK answer), nothing while more bytes are to come.
    void OnReceivedData(std::recursive_mutex* lock, unsigned char* data, int length, unsigned char* answer,
                        int& answerLength) override;
    int Start() override;
    int Stop(int hard) override;

    void ReceiveDeviceDataDirectly(const CDevice*, unsigned short, void*, unsigned char*, std::recursive_mutex*,
                                   int) override
    {
    }
    E_DeviceStatus SendDeviceData(const CDevice*, unsigned short, void*) override { return DEVICE_FAILED; }
    void GetDeviceName(CDeviceInfomation*, char*, int&, int) override {}
    int PickoutRealData(unsigned char*, int, unsigned char*, int) override { return 0; }

    // Builds the answer to a request into answer and sets its length (0: no
    // answer). The serial loop's answer buffer holds kReceiveChunkSize bytes.
    virtual void MakeSlaveAnswer(unsigned char* request, int length, unsigned char* answer, int& answerLength) = 0;

protected:
    // The module's extension object, kept after every load.
    std::shared_ptr<void> m_pSlaveExtension;
};
