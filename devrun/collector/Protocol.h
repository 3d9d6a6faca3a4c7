#pragma once

#include "devrun/collector/Buffer.h"

#include <cstdint>
#include <memory>

class CDataCollector;
// The argument record of a module's frame builders; only the modules that
// build frames look inside it.
struct tagVARIANT;

// The base of a connection module's frame builder: it owns the frame it built
// last and a working buffer of the same capacity in which frames are put
// together. A module supplies the read and write builders, and the others
// where its protocol has them.
class CProtocol {
public:
    CProtocol() = default;
    virtual ~CProtocol();
    CProtocol(const CProtocol&) = delete;
    CProtocol& operator=(const CProtocol&) = delete;

    // A read and a write request; what the arguments mean is the module's.
    virtual void MakeReadProtocol(unsigned long, unsigned int, unsigned int, tagVARIANT*, tagVARIANT*) = 0;
    virtual void MakeWriteProtocol(unsigned long, unsigned int, unsigned char*, tagVARIANT*, tagVARIANT*) = 0;
    // Builders a protocol may lack; here they build nothing.
    virtual void MakeMonitorProtocol(unsigned int, tagVARIANT*, tagVARIANT*, tagVARIANT*);
    virtual void MakeReadPLCDataProtocol(tagVARIANT*, unsigned int, unsigned int);
    virtual void MakeCommandProtocol(unsigned int, tagVARIANT*, tagVARIANT*, tagVARIANT*);
    virtual void MakeMultiReadProtocol(tagVARIANT*, tagVARIANT*, tagVARIANT*);

    // Makes a zeroed frame and working buffer of `capacity` bytes, dropping the
    // previous ones, and keeps the collector served.
    void Init(unsigned int capacity, CDataCollector* collector);

    unsigned char* GetProtocol() { return m_pFrame.get(); }
    const unsigned char* GetProtocol() const { return m_pFrame.get(); }
    uint32_t GetBufferSize() const { return m_nFrameCapacity; }
    uint32_t GetDataSize() const { return m_nDataSize; }
    // A size beyond the frame's capacity is refused (the old size stays):
    // whoever sends the frame reads that many bytes of it.
    bool SetDataSize(uint32_t size);
    CDataCollector* GetCollector() const { return m_pCollector; }

protected:
    // Empties the frame and the working buffer for the next build.
    void InitData();
    // Takes the working buffer's bytes as the frame.
    void CopyData();

    CBuffer* GetWorkBuffer() { return m_pWork.get(); }

private:
    std::unique_ptr<unsigned char[]> m_pFrame;
    uint32_t m_nFrameCapacity = 0;
    uint32_t m_nDataSize = 0;
    CDataCollector* m_pCollector = nullptr;
    std::unique_ptr<CBuffer> m_pWork;
};
