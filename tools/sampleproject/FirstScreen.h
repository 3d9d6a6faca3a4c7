#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/ProjectFiles.h"
#include "testsupport/ScreenDataWriter.h"

#include <QRect>

#include <cstdint>
#include <vector>

namespace sampleproject {

// The screen the panel shows first: a bit lamp and a word lamp, a toggle
// switch on the bit and an add switch on the word, once on connection 0's
// PLC and once on the panel's internal memory.
inline constexpr uint16_t kFirstScreen = 1;

// The devices it shows and changes. PLC bits count from bit 0 of word 0.
CDeviceInfo PlcBit();        // M100
CDeviceInfo PlcWord();       // D10
CDeviceInfo InternalBit();   // HW 200, bit 0
CDeviceInfo InternalWord();  // HW 210
// A bit of connection 1's PLC, shown by a lamp at the top right, so that a
// second connection is scanned and can be seen to time out.
CDeviceInfo SecondPlcBit();  // M100 of connection 1
inline constexpr QRect kSecondPlcLamp{600, 40, 180, 48};

// What the word lamps tell apart, and what a press of an add switch adds.
inline constexpr uint32_t kWordLow = 5;
inline constexpr uint32_t kWordMiddle = 10;
inline constexpr uint32_t kWordStep = 1;

// The object records, in drawing order: the four rows of a lamp and its
// switch (depths 1 to 8), the words the engines write, then the switches to
// the other screens.
inline constexpr uint32_t kFirstScreenRowObjects = 8;
// The switches that show the texts in English and in German.
inline constexpr QRect kEnglishSwitch{620, 380, 160, 40};
inline constexpr QRect kGermanSwitch{620, 440, 160, 40};
std::vector<testsupport::ObjectRecord> FirstScreenObjects();
// The devices the screen needs kept current, for its monitor list.
testsupport::ScreenMonitor FirstScreenMonitor();
// The display of the PC program, which starts on the first screen.
testsupport::SpecialRecord FirstScreenDisplay();

}  // namespace sampleproject
