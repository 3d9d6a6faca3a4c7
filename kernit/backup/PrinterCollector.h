#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The description of one print job, created by a printer driver. The base
// holds what every job carries (its size, font and option) and the
// multi-print flag; a driver derives from it. Parameters beyond these belong
// to a driver: the base knows none and answers false for them.
class CPrinterCollector {
public:
    CPrinterCollector(uint32_t sizeX, uint32_t sizeY, const QString& fontName, uint32_t option);
    // Pure: only a driver's own job can be created.
    virtual ~CPrinterCollector() = 0;
    CPrinterCollector(const CPrinterCollector&) = delete;
    CPrinterCollector& operator=(const CPrinterCollector&) = delete;

    virtual bool GetEtcParams(QByteArray& params);
    virtual bool SetEtcParams(const QByteArray& params);
    virtual void SetMultiPrint(bool on);
    virtual bool GetMultiPrint() const;

protected:
    uint32_t m_sizeX;
    uint32_t m_sizeY;
    QString m_fontName;
    uint32_t m_reserved[2] = {0, 0};
    uint32_t m_option;
    bool m_multiPrint = false;
};
