#pragma once

#include "kernit/system/Singleton.h"

#include "kernit/backup/PrinterCollector.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

class QPainter;

// The printer service: the printer driver of the project and the printer-busy
// flag that the print requests consult. The PC build loads no printer driver,
// so every driver operation answers as the service does without one, and
// nothing in the program creates the service: GetInstance stays null and the
// print requests skip printing.
//
// "printer.inf" in the printer-driver folder names the driver by vendor and
// driver number; the font height of printed text follows from them.
class CPrinterManager {
public:
    // The font heights of printed text, negative as a logical font's
    // character height is.
    static constexpr long kFontHeight = -40;
    static constexpr long kFontHeightVendor2Driver1 = -10;
    static constexpr long kFontHeightVendor2Drivers2And3 = -13;

    static CPrinterManager* Instance();
    static CPrinterManager* GetInstance();
    static void ResetForTesting();

    // Does what Close does.
    ~CPrinterManager();
    CPrinterManager(const CPrinterManager&) = delete;
    CPrinterManager& operator=(const CPrinterManager&) = delete;

    // Releases the driver and unregisters the service: GetInstance answers
    // null afterwards (the object itself stays with its holder).
    void Close();
    // 0 at once when the service is not registered. Clears the busy flag;
    // creates the printer-driver folder when it does not exist and then
    // answers the creation's result (1 made, 0 failed), else 0.
    int Init();

    bool IsPrinterInUse();
    // A print request marks the printer busy before it asks the main window
    // to print.
    void SetPrinterInUse(bool inUse);

    // Without a driver: null, nothing, 0, 0, false, false.
    QPainter* CreatePrinterDC();
    void GetSize(uint32_t& sizeX, uint32_t& sizeY);
    int GetStatus();
    int GetVendorID();
    bool GetEtcParams(QByteArray& params);
    bool SetEtcParams(const QByteArray& params);

    // Without a driver, a message box asks for the project's files.
    void ShowPrinterSettingDlg();

    // From "VendorID" and "DriverID" of "printer.inf": kFontHeight unless
    // the driver is one of vendor 2's (a missing file or a value that is not
    // a decimal number counts as 0).
    long GetFontHeight();

    // Without the driver's entry points: null, and nothing done.
    CPrinterCollector* _FP_CreatePrinterInfo(uint32_t sizeX, uint32_t sizeY, const QString& fontName,
                                             uint32_t option);
    void _FP_DeletePrinterInfo(CPrinterCollector* collector);

private:
    CPrinterManager() = default;

    static kernit::SingletonSlot<CPrinterManager> t_pPrinterMan;

    // Guards the busy flag and the driver calls. A plain member rather than a
    // lock made by Init: the flag may be asked for before Init or after Close.
    std::recursive_mutex m_lock;
    bool m_printerInUse = false;
};
