/*
 * Stores the settings common to print jobs and supplies default answers that a derived driver
 * class can override.
 */
#include "kernit/backup/PrinterCollector.h"

CPrinterCollector::CPrinterCollector(uint32_t sizeX, uint32_t sizeY, const QString& fontName, uint32_t option)
    : m_sizeX(sizeX), m_sizeY(sizeY), m_fontName(fontName), m_option(option)
{
}

// Although declared pure, the destructor needs this body because derived destructors call it.
CPrinterCollector::~CPrinterCollector() = default;

bool CPrinterCollector::GetEtcParams(QByteArray&) { return false; }

bool CPrinterCollector::SetEtcParams(const QByteArray&) { return false; }

void CPrinterCollector::SetMultiPrint(bool on) { m_multiPrint = on; }

bool CPrinterCollector::GetMultiPrint() const { return m_multiPrint; }
