/*
 * Turns one table of English and German strings into the project's text library. SampleTexts()
 * walks the table once and gives each row one style and two texts under the same id, one for each
 * language. SampleProject() encodes the result as text.dat and starts the project in English. The
 * two languages are spread over the row type, the font list and the loop, so a further language
 * touches all three.
 */
#include "tools/sampleproject/SampleTexts.h"

#include <QString>

namespace sampleproject {

namespace {

// One text in both languages. Keeping the translations in one row puts them under a single id, so
// they cannot drift apart as two separate tables could.
struct Entry {
    // Goes unchanged into the row's style and into both of its texts; it is what ties the three
    // together.
    uint16_t id;
    // Points at a UTF-16 literal, which lives as long as the program, so a row owns nothing and
    // the table can be constexpr. UTF-16 is also what QString stores, so umlauts such as the one
    // in "Übersicht" need no conversion through a code page.
    const char16_t* english;
    // Filled in even where the wording is the same, as for "Trends" or "Name": the loop below
    // takes this column as it is and has no fallback to English.
    const char16_t* german;
};

// Some rows repeat in words what is set as a number elsewhere, and the compiler does not link the
// two. "Enter 0 to 1000" follows kNumberMaximum, and "PLC words D10 to D19" matches the ten words
// of the device editor (2 lines of 5). The alarm limits 90 and 85 appear both in the labels of the
// alarm screen and in the texts that say what raised an alarm. Whoever changes such a value has to
// change the wording too, in both languages.
constexpr Entry kTexts[] = {
    {kTextOverview, u"Overview", u"Übersicht"},
    {kTextValues, u"Values", u"Werte"},
    {kTextParts, u"Messages and parts", u"Meldungen und Teile"},
    {kTextWindows, u"Windows", u"Fenster"},
    {kTextGraphs, u"Graphs", u"Grafiken"},
    {kTextAlarms, u"Alarms", u"Alarme"},
    {kTextRecipes, u"Recipes", u"Rezepte"},
    {kTextLogging, u"Logging", u"Aufzeichnung"},
    {kTextTrends, u"Trends", u"Trends"},
    {kTextData, u"Data", u"Daten"},
    {kTextFiles, u"Files", u"Dateien"},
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
    {kTextPlantAlarm, u"Plant alarm", u"Anlagenalarm"},
    {kTextAlarmRaised, u"Alarm", u"Alarm"},
    {kTextAlarmNormal, u"Normal", u"Normal"},
    {kTextRampHigh, u"Ramp (alarm at 90 or more)", u"Rampe (Alarm ab 90)"},
    {kTextWaveHigh, u"Wave (alarm above 85)", u"Welle (Alarm über 85)"},
    {kTextTestAlarm, u"Test alarm", u"Testalarm"},
    {kTextRaiseTestAlarm, u"Raise the test alarm", u"Testalarm auslösen"},
    {kTextClearTestAlarm, u"Clear the test alarm", u"Testalarm löschen"},
    {kTextOpenAlarms, u"Open history alarms", u"Offene Alarme im Verlauf"},
    {kTextFlowAlarms, u"Flow alarms", u"Laufschrift-Alarme"},
    {kTextPlcBitAlarm, u"PLC M100 is on", u"SPS M100 ist ein"},
    {kTextInternalBitAlarm, u"HW200.0 is on", u"HW200.0 ist ein"},
    {kTextRecipeValues, u"Recipe values", u"Rezeptwerte"},
    {kTextRecipeBlock, u"Block", u"Block"},
    {kTextBlockZero, u"Block 0", u"Block 0"},
    {kTextBlockOne, u"Block 1", u"Block 1"},
    {kTextLoadRecipe, u"Load into the values", u"In die Werte laden"},
    {kTextSaveRecipe, u"Save the values", u"Werte speichern"},
    {kTextMemoryRecipe, u"Memory recipe", u"Speicherrezept"},
    {kTextFileRecipe, u"File recipe (CSV)", u"Dateirezept (CSV)"},
    {kTextRecipeError, u"Last error code", u"Letzter Fehlercode"},
    {kTextAddTen, u"Add 10 to the first value", u"10 zum ersten Wert addieren"},
    {kTextLoggedRamp, u"Ramp (logged)", u"Rampe (aufgezeichnet)"},
    {kTextLoggedWave, u"Wave (logged)", u"Welle (aufgezeichnet)"},
    {kTextLoggingTrigger, u"A rise logs a sample", u"Ein Anstieg zeichnet auf"},
    {kTextBackUpLogging, u"Back up to CSV", u"Als CSV sichern"},
    {kTextBackedUp, u"Backed up", u"Gesichert"},
    {kTextNotBackedUp, u"Not backed up", u"Nicht gesichert"},
    {kTextGraphsPlc, u"PLC D10 (plate form)", u"SPS D10 (Bildplatte)"},
    {kTextGraphsInternal, u"HW210 (image reference)", u"HW210 (Bildverweis)"},
    {kTextPlcBitAlarm, u"PLC M100 is on", u"SPS M100 ist ein"},
    {kTextInternalBitAlarm, u"HW200.0 is on", u"HW200.0 ist ein"},
    {kTextLibraryPictures, u"Animation, pump (vector)", u"Animation, Pumpe (Vektor)"},
    {kTextRealTimeTrend, u"Real-time trend: PLC D10 (blue), HW210 (green)",
     u"Echtzeittrend: SPS D10 (blau), HW210 (grün)"},
    {kTextLogTrend, u"Logged D10 (touch: cursor)", u"Aufgezeichnetes D10 (Berühren: Cursor)"},
    {kTextOldestLogs, u"|<", u"|<"},
    {kTextOlderLogs, u"<<", u"<<"},
    {kTextNewerLogs, u">>", u">>"},
    {kTextNewestLogs, u">|", u">|"},
    {kTextLoggedXY, u"Logged ramp and wave", u"Rampe und Welle, aufgezeichnet"},
    {kTextSecondPlcOn, u"PLC 2 M100: ON", u"SPS 2 M100: EIN"},
    {kTextSecondPlcOff, u"PLC 2 M100: off", u"SPS 2 M100: aus"},
    {kTextDataLogging, u"Ramp and wave, newest first", u"Rampe und Welle, neueste zuerst"},
    {kTextDataList, u"PLC words D10 to D19", u"SPS-Worte D10 bis D19"},
    {kTextDeviceEditor, u"Touch a word of D10 to D19 to change it", u"Ein Wort von D10 bis D19 antippen und ändern"},
    {kTextRecipeEditor, u"Values of the opened recipe file", u"Werte der geöffneten Rezeptdatei"},
    {kTextFileExplorer, u"The panel's storages", u"Die Speicher des Panels"},
    {kTextRecipeExplorer, u"Memory recipes and blocks", u"Speicherrezepte und Blöcke"},
    {kTextOpenEntry, u"Open", u"Öffnen"},
    {kTextFolderUp, u"Up a folder", u"Ordner höher"},
    {kTextTopFolder, u"Storages", u"Speicher"},
    {kTextLineUp, u"Line up", u"Zeile auf"},
    {kTextLineDown, u"Line down", u"Zeile ab"},
    {kTextExplorerName, u"Name", u"Name"},
    {kTextExplorerSize, u"Size", u"Größe"},
    {kTextRecipeColumn, u"Recipe or block", u"Rezept oder Block"},
    {kTextCopyEntry, u"Copy", u"Kopieren"},
    {kTextPasteEntry, u"Paste", u"Einfügen"},
    {kTextDeleteEntry, u"Delete", u"Löschen"},
    {kTextAddFavourite, u"Add favourite", u"Favorit hinzufügen"},
    {kTextAlarmDetails, u"Details of the alarm", u"Details des Alarms"},
    {kTextConfirmAlarm, u"Confirm", u"Quittieren"},
    {kTextAlarmPageUp, u"Up", u"Auf"},
    {kTextAlarmPageDown, u"Down", u"Ab"},
    {kTextShowDetails, u"Details", u"Details"},
    {kTextColumnNumber, u"No.", u"Nr."},
    {kTextColumnOccurred, u"Occurred", u"Aufgetreten"},
    {kTextColumnMessage, u"Message", u"Meldung"},
    {kTextColumnGroup, u"Group", u"Gruppe"},
    {kTextColumnRestored, u"Restored", u"Behoben"},
    {kTextRaisedByPlant, u"The plant raised its alarm bit HW303.0", u"Die Anlage setzte ihr Alarmbit HW303.0"},
    {kTextRaisedByTestSwitch, u"\"Raise the test alarm\" set HW392.0", u"\"Testalarm auslösen\" setzte HW392.0"},
    {kTextRaisedByRamp, u"The ramp HW300 reached 90", u"Die Rampe HW300 erreichte 90"},
    {kTextRaisedByWave, u"The wave HW301 rose above 85", u"Die Welle HW301 stieg über 85"},
    {kTextRaisedByPlcToggle, u"The first screen's switch turned PLC M100 on",
     u"Der Schalter der ersten Seite schaltete SPS M100 ein"},
    {kTextRaisedByInternalToggle, u"The first screen's switch turned HW200.0 on",
     u"Der Schalter der ersten Seite schaltete HW200.0 ein"},
};

}  // namespace

// Builds the library afresh on every call and returns it by value. The strings are copied out of
// the table, so the caller may change its library without affecting a later call.
testsupport::TextLib SampleTexts()
{
    testsupport::TextLib lib;
    // Each language has a font entry of its own, so one can be given another typeface without
    // touching the other. Both use Arial at present, which covers the umlauts and the sharp s of
    // the German column.
    lib.fonts = {{kEnglish, 0, QStringLiteral("Arial")}, {kGerman, 0, QStringLiteral("Arial")}};
    // Styles and texts are appended in table order. The row for kTextOpenEntry, for example, adds
    // one style, then "Open" for English and "Öffnen" for German.
    for (const Entry& entry : kTexts) {
        // The style carries no language, so both translations of a row share it. Only the id
        // differs from row to row, which means that a look of its own for one text would need a
        // further field in Entry.
        lib.styles.push_back({0, entry.id, 0x00000000, 0});
        // Without a length, fromUtf16 reads up to the terminating zero, so a string in the table
        // must not contain a zero character; whatever followed it would be cut off.
        lib.texts.push_back({kEnglish, 0, entry.id, QString::fromUtf16(entry.english)});
        // Differs from the English text only in its language and wording. The id has to stay the
        // same, since it is what makes this the translation of that text.
        lib.texts.push_back({kGerman, 0, entry.id, QString::fromUtf16(entry.german)});
    }
    return lib;
}

}  // namespace sampleproject
