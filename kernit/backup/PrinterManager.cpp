/*
 * Answers printer calls with fixed results, so little here has an effect: the busy flag, the
 * driver folder made by Init, and the font height, which is read again from the ini file at each
 * GetFontHeight call rather than kept. The flag and that file read share one lock. Init works only
 * while an instance is registered, and Close ends the registration.
 */
#include "kernit/backup/PrinterManager.h"

#include "include/PathType.h"
#include "kernit/files/IniEx.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/Win32File.h"
#include "kernit/system/UserMessage.h"
#include "platform/DebugLog.h"

#include <QCoreApplication>

kernit::SingletonSlot<CPrinterManager> CPrinterManager::t_pPrinterMan;

namespace {

const QString kInfoFile = QStringLiteral("printer.inf");
const QString kSection = QStringLiteral("CommonInfo");

// A number of "printer.inf"; 0 when the key is missing or its value is not a
// decimal number.
int ReadNumber(const CIniEx& info, const QString& key)
{
    const QString text = info.GetValue(kSection, key, QString());
    // Leaves before toInt, which would reject the empty text and log a missing key as a bad
    // number.
    if (text.isEmpty())
        return 0;
    bool ok = false;
    // Base 10 is fixed: "2" gives 2, while "0x2" or a number too large for int clears ok and ends
    // as 0 with a log line.
    const int value = text.toInt(&ok, 10);
    if (!ok) {
        platform::DebugLog(kInfoFile + QStringLiteral(": ") + key + QStringLiteral(" is not a decimal number"));
        return 0;
    }
    return value;
}

}  // namespace

CPrinterManager* CPrinterManager::Instance()
{
    return t_pPrinterMan.Instance([] { return new CPrinterManager; });
}

CPrinterManager* CPrinterManager::GetInstance() { return t_pPrinterMan.GetInstance(); }

void CPrinterManager::ResetForTesting()
{
    t_pPrinterMan.ResetForTesting();
}

// An object closed by hand passes through Close again here, so Forget is called twice for it.
CPrinterManager::~CPrinterManager() { Close(); }

void CPrinterManager::Close()
{
    // No driver is ever loaded, so there is no driver object to release.
    t_pPrinterMan.Forget(this);
}

int CPrinterManager::Init()
{
    if (!GetInstance())
        return 0;
    std::lock_guard lock(m_lock);
    m_printerInUse = false;

    const QString folder = CProductInfo::PathText(PATH_PRINTERDRV);
    const win32::DWORD attributes = CStorageManager::NimGetFileAttributes(folder);
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
    // comparison a missing folder would pass for an existing one.
    if (attributes != win32::INVALID_FILE_ATTRIBUTES && (attributes & win32::FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return CStorageManager::Instance()->NimCreateDirectory(folder, nullptr);
}

bool CPrinterManager::IsPrinterInUse()
{
    std::lock_guard lock(m_lock);
    return m_printerInUse;
}

void CPrinterManager::SetPrinterInUse(bool inUse)
{
    std::lock_guard lock(m_lock);
    m_printerInUse = inUse;
}

QPainter* CPrinterManager::CreatePrinterDC() { return nullptr; }

// The caller's variables keep their values, so they need initialising before the call.
void CPrinterManager::GetSize(uint32_t&, uint32_t&) {}

int CPrinterManager::GetStatus() { return 0; }

int CPrinterManager::GetVendorID() { return 0; }

bool CPrinterManager::GetEtcParams(QByteArray&) { return false; }

bool CPrinterManager::SetEtcParams(const QByteArray&) { return false; }

void CPrinterManager::ShowPrinterSettingDlg()
{
    kernit::ShowUserMessage(QStringLiteral("No Printer driver is loaded. Please download project files."));
}

long CPrinterManager::GetFontHeight()
{
    std::lock_guard lock(m_lock);
    CIniEx info;
    // The file name is appended without a separator; the folder text has to end in one.
    info.Open(CProductInfo::PathText(PATH_PRINTERDRV) + kInfoFile, 0);
    const int vendor = ReadNumber(info, QStringLiteral("VendorID"));
    const int driver = ReadNumber(info, QStringLiteral("DriverID"));
    if (vendor == 2 && driver == 1)
        return kFontHeightVendor2Driver1;
    if (vendor == 2 && (driver == 2 || driver == 3))
        return kFontHeightVendor2Drivers2And3;
    // Vendor 2 with driver 3 has left with -13; vendor 2 with driver 4, or vendor 3 with driver 1,
    // arrives here and gets -40.
    return kFontHeight;
}

CPrinterCollector* CPrinterManager::_FP_CreatePrinterInfo(uint32_t, uint32_t, const QString&, uint32_t)
{
    return nullptr;
}

void CPrinterManager::_FP_DeletePrinterInfo(CPrinterCollector*) {}
