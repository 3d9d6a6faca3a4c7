#pragma once

// What the switch builders of the screen factory share: the state of one
// switch record on its way to the screen, and the readers of the parts that
// several switch kinds have in common.

#include "platform/ByteReader.h"
#include "platform/Poster.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/LampRecords.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class CAbstractWordAction;
class CBitAction;
class CActionTrigger;
class CGraphic;
class CKeyAction;
class CObjectAction;

// One switch record: its head, its action and what it made for its lamp.
// Whatever is still held here when the build fails is freed with it.
struct SwitchBuild {
    SwitchBuild(CGraphicFactory& factory, CGraphic* screen, std::span<const uint8_t> body, uint8_t subtype,
                platform::WindowId hwnd, bool& result);
    ~SwitchBuild();
    SwitchBuild(const SwitchBuild&) = delete;
    SwitchBuild& operator=(const SwitchBuild&) = delete;

    // Id, depth, flags and extension word.
    bool ReadHead();
    // Lamp source, activator kind and time, trigger kind and security level.
    bool ReadCommon();
    bool ReadActionTrigger();
    // A device code; null (with a log line) when it does not fit.
    std::unique_ptr<CDeviceInfo> Device(int size);
    // A lamp that shows the switch's own target reads copies of its devices.
    void CopyTargetsForLamp(const CDeviceInfo* target, const CDeviceInfo* offset);
    // The lamp part, the lamp, and the switch on the screen (or as a hardware key).
    bool Finish();
    std::span<const uint8_t> Rest() const { return body.subspan(std::min(in.Pos(), body.size())); }

    CGraphicFactory& factory;
    CGraphic* screen;
    std::span<const uint8_t> body;
    platform::ByteReader in;
    uint8_t subtype;
    platform::WindowId hwnd;
    bool& result;

    uint16_t id = 0;
    uint16_t depth = 0;
    uint8_t flags = 0;
    uint16_t extension = 0;
    uint8_t lampSource = 0;
    uint8_t activatorKind = 0;
    uint16_t activatorTime = 0;
    uint8_t triggerKind = 1;
    uint8_t security = 0;
    bool hardwareKey = false;
    uint16_t keyCode = 0;
    std::unique_ptr<CObjectAction> action;
    std::unique_ptr<CActionTrigger> trigger;
    std::unique_ptr<CDeviceInfo> lampDevice;
    std::unique_ptr<CDeviceInfo> lampOffset;
    std::unique_ptr<CDeviceInfo> actionDevice;

    struct Lamp {
        uint8_t type = 0;
        uint8_t flags = 0;
        uint8_t dataType = 0;
        uint8_t alignment = 0;
        int16_t x = 0;
        int16_t y = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        std::unique_ptr<CActionTrigger> trigger;
    } lamp;

private:
    bool ReadTrigger(std::unique_ptr<CActionTrigger>& out, uint8_t kind);
    bool ReadLampPart();
    bool ReadLampDevices();
    bool Place(std::unique_ptr<CGraphic> built);
};

// The operand of a word switch or word member: a constant (or the digit
// step's parameter), a source device or a script id.
struct WordOperand {
    uint32_t constant = 0;
    std::unique_ptr<CDeviceInfo> source;
    uint16_t scriptId = 0;
};
bool ReadWordOperand(SwitchBuild& build, uint8_t operation, uint8_t operandSource, WordOperand& operand);

// The bit action of an operation (1 set, 2 reset, 3 momentary, 4 alternate),
// or null for another operation.
std::unique_ptr<CBitAction> MakeBitAction(uint8_t operation);

// The word action of a data type (the byte kinds with their mask), or null
// for a data type no word switch writes.
std::unique_ptr<CAbstractWordAction> MakeWordAction(uint8_t dataType, uint32_t constant, bool fromDevice,
                                                    uint8_t operation, uint16_t scriptId);

// A key code, or code 0 with the character that follows and two spare bytes.
void ReadKey(platform::ByteReader& in, CKeyAction& action);

// The parameter block of the viewer commands: the 32-bit parameter (its first
// byte the sub-command, the filter byte or the memo pen's colour) and, from
// byte 4, an amount or the pen's width.
using ViewerParams = CommandParameters;

// The action of a special switch (subtypes 17-92) from its parameters; null
// (with a log line) for a subtype that builds none or a short record.
std::unique_ptr<CObjectAction> ReadSpecialAction(SwitchBuild& build);
// One member of a multi switch, its kind byte first; null (with a log line)
// for a kind no member has or a short record.
std::unique_ptr<CObjectAction> ReadMember(SwitchBuild& build, uint8_t& kind);
