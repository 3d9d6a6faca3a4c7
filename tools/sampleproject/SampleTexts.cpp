#include "tools/sampleproject/SampleTexts.h"

#include <QString>

namespace sampleproject {

namespace {

struct Entry {
    uint16_t id;
    const char16_t* english;
    const char16_t* german;
};

constexpr Entry kTexts[] = {
    {kTextOverview, u"Overview", u"Übersicht"},
    {kTextValues, u"Values", u"Werte"},
    {kTextParts, u"Messages and parts", u"Meldungen und Teile"},
    {kTextWindows, u"Windows", u"Fenster"},
    {kTextGraphs, u"Graphs", u"Grafiken"},
    {kTextPopup, u"Popup", u"Popup-Fenster"},
    {kTextGlobalWindow, u"Global window", u"Globales Fenster"},
    {kTextRamp, u"Ramp", u"Rampe"},
    {kTextWaveScaled, u"Wave in %", u"Welle in %"},
    {kTextSigned, u"Signed", u"Mit Vorzeichen"},
    {kTextBcd, u"BCD", u"BCD"},
    {kTextFloat, u"Float", u"Gleitkomma"},
    {kTextEnterNumber, u"Enter 0 to 1000", u"0 bis 1000 eingeben"},
    {kTextEnterSigned, u"Enter a signed value", u"Wert mit Vorzeichen eingeben"},
    {kTextCharacters, u"Text", u"Text"},
    {kTextEnterText, u"Enter a text", u"Text eingeben"},
    {kTextClock, u"Date and time", u"Datum und Uhrzeit"},
    {kTextRampLevel, u"Ramp level", u"Rampenstand"},
    {kTextLow, u"Low", u"Niedrig"},
    {kTextMedium, u"Medium", u"Mittel"},
    {kTextHigh, u"High", u"Hoch"},
    {kTextPartByValue, u"Part by the ramp", u"Teil nach der Rampe"},
    {kTextPartMoved, u"Part moved by the wave", u"Teil, von der Welle bewegt"},
    {kTextTankLow, u"Tank low", u"Tank leer"},
    {kTextTankHigh, u"Tank full", u"Tank voll"},
    {kTextPlantBit, u"Plant bit", u"Anlagenbit"},
    {kTextBitOn, u"Running", u"Läuft"},
    {kTextBitOff, u"Stopped", u"Steht"},
    {kTextOpenPopup, u"Open the popup", u"Popup öffnen"},
    {kTextClose, u"Close", u"Schließen"},
    {kTextAddOne, u"Add 1", u"1 addieren"},
    {kTextPopupCount, u"Presses", u"Drücke"},
    {kTextShowGlobal, u"Show the global window", u"Globales Fenster zeigen"},
    {kTextHideGlobal, u"Hide the global window", u"Globales Fenster ausblenden"},
    {kTextGlobalSays, u"A global window", u"Ein globales Fenster"},
    {kTextCycles, u"Script cycles", u"Skriptzyklen"},
    {kTextSchedule, u"Written by the schedule", u"Vom Zeitplan geschrieben"},
    {kTextGraphsPlc, u"PLC D10 (plate form)", u"SPS D10 (Bildplatte)"},
    {kTextGraphsInternal, u"HW210 (image reference)", u"HW210 (Bildverweis)"},
};

}  // namespace

testsupport::TextLib SampleTexts()
{
    testsupport::TextLib lib;
    lib.fonts = {{kEnglish, 0, QStringLiteral("Arial")}, {kGerman, 0, QStringLiteral("Arial")}};
    for (const Entry& entry : kTexts) {
        lib.styles.push_back({0, entry.id, 0x00000000, 0});
        lib.texts.push_back({kEnglish, 0, entry.id, QString::fromUtf16(entry.english)});
        lib.texts.push_back({kGerman, 0, entry.id, QString::fromUtf16(entry.german)});
    }
    return lib;
}

}  // namespace sampleproject
