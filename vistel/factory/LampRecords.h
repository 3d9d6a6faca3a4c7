#pragma once

// What the lamp and switch builders of the screen factory share: one look of
// a lamp record, the reader of lamp bodies and the device codes of records.

#include "include/DeviceInfo.h"
#include "platform/ByteReader.h"
#include "vistel/factory/GraphicFactory.h"

#include <cstdint>
#include <memory>
#include <span>

class CRange;
class CWordLampAbstractObject;
class QPainter;
class CTextElement;
struct WmfColorRecord;

// One look as a record stores it; the text is owned until it is handed on.
struct LampLook {
    uint8_t kind = 0;
    uint32_t imageId = 0xFFFFFFFFu;
    uint8_t blinkKind = 0;
    bool hasColors = false;
    std::unique_ptr<CTextElement> text;
};

// Reads the looks and states of one lamp body; every read stays inside the
// body, and a short body fails with a debug-log line.
class LampBodyReader {
public:
    LampBodyReader(CGraphicFactory& factory, std::span<const uint8_t> body, uint8_t flags);

    platform::ByteReader& In() { return m_in; }
    void Skip(size_t bytes) { m_in.Skip(bytes); }
    // Image kind, image id, blink kind and the text.
    bool Look(LampLook& look);
    // A colour list (255 or one record per category) and the blink kind and
    // text of a vector look; the colours go out only when asked for.
    bool ColorLook(uint8_t categoryCount, LampLook& look, WmfColorRecord** colors, uint8_t** categories);
    bool BlinkAndText(LampLook& look);
    // The text when the flags announce texts (direct or text-table).
    bool Text(std::unique_ptr<CTextElement>& out);
    bool Range(CGraphic* owner, std::unique_ptr<CRange>& out);

private:
    CGraphicFactory& m_factory;
    std::span<const uint8_t> m_body;
    platform::ByteReader m_in;
    uint8_t m_flags;
};

// A word lamp of the value type its data type byte names (the byte kinds
// are 16-bit lamps), or null for a data type that makes no lamp. allowFloat
// and allowBcd say whether that lamp form takes float and BCD values.
CWordLampAbstractObject* MakeWordLamp(QPainter* dc, uint16_t depth, uint8_t dataType, bool nState, uint8_t mode,
                                      bool allowFloat, bool allowBcd = true);
// Gives a 16-bit lamp of a byte data type (0x30 high byte, 0x40 low byte) its mask.
void SetByteMask(CWordLampAbstractObject& lamp, uint8_t dataType);

// A device code of the record: 8 bytes, or 9 with its size byte when size is
// 255. The descriptor gets the size given (or stored) and its map key; null
// when the code does not fit or does not decode.
std::unique_ptr<CDeviceInfo> ReadDeviceCode(platform::ByteReader& in, int size);
// A descriptor's size changed after decoding: its map key follows.
void ResizeDevice(CDeviceInfo& device, uint16_t size);
