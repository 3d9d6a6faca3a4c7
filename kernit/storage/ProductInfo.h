#pragma once

#include "platform/Poster.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One row of the product table: the maker's name and a program's name, each
// 20 wide characters with the terminator.
struct _PRODUCT_INFO {
    char16_t maker[20];
    char16_t product[20];
};
static_assert(sizeof(_PRODUCT_INFO) == 80);

inline constexpr uint8_t OBJCAT_SWITCH = 1;

// Script standard functions that the PC build does not run.
inline constexpr int SF_NOTIFY_HOST = 1;
inline constexpr int SF_PRINT_SCREEN = 2;
inline constexpr int SF_PRINT = 3;
inline constexpr int SF_NOP4 = 4;
inline constexpr int SF_NOP5 = 5;
inline constexpr int SF_NOP6 = 6;
inline constexpr int SF_SET_CLOCK = 9;
inline constexpr int SF_BACKLIGHT = 12;
inline constexpr int SF_WRITE_TO_IO = 16;
inline constexpr int SF_READ_FROM_IO = 17;

// The path table of the flash-disk mirror, the product names and the
// capability filters of the PC build. Static members only.
//
// Entries keep the panel's own path text; turn one into a local path with
// CPanelPath::ToLocal before touching the disk.
class CProductInfo {
public:
    CProductInfo() = delete;

    // The entry's text, valid until the entry is set again; null for a code
    // outside 1 to 64.
    static const QChar* GetPath(int code);
    // The same as a string (empty for a code outside 1 to 64).
    static QString PathText(int code);
    static void SetPath(int code, QString value);

    // A row of the product table (built on first use, BL.inf applied); null
    // when the row does not exist.
    static _PRODUCT_INFO* tGetProductInfo(uint32_t row);
    // The product field of a row as a string (empty when the row does not exist).
    static QString ProductName(uint32_t row);

    static int IsUnavailableDrawObj(uint8_t category, uint8_t subtype);
    static int IsUnavailableActObj(uint8_t kind, uint8_t sub);
    static int IsUnavailableScriptFunc(int function);

    // The application's main window, where the filters post their notices.
    static void SetMainWindow(platform::WindowId window);
    static platform::WindowId GetMainWindow();

    // Start values back, product table dropped, no main window.
    static void ResetForTesting();

protected:
    // Reads a whole file as ANSI text into text; returns the character count
    // with the terminator, 0 when the file cannot be read or converted.
    static uint32_t _GetFileBuffer(const QString& panelPath, QString* text);
    static int _XTokenString(const QString& text, const QString& delimiters, std::vector<QString>& tokens,
                             int maxTokens, int trim, int escape, int quotes, int keepEmpty);
    static void _tParsePBInf();
};
