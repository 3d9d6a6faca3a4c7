// The input and output objects of the screen object data (category 3): the
// dispatcher by subtype and the input-order groups that input builders share.

#include "platform/ByteReader.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/Graphic.h"

namespace {

// Routes one input or output record to the builder for its subtype, and works out where an input
// stands in the cursor order. The dispatcher takes the id and depth off the front and hands on the
// remaining bytes. The order is a plain value, a group and a packed key: one method makes it,
// another passes it to the key input gateway.
constexpr uint8_t IO_NUM_OUT = 1;
constexpr uint8_t IO_CHAR_OUT = 2;
constexpr uint8_t IO_NUM_INOUT = 3;
constexpr uint8_t IO_CHAR_INOUT = 4;
constexpr uint8_t IO_NUM_OUT_RASTER = 5;
constexpr uint8_t IO_CHAR_OUT_RASTER = 6;
constexpr uint8_t IO_CHAR_HOOK = 7;
constexpr uint8_t IO_CHAR_HOOK_RASTER = 8;
constexpr uint8_t kAutoCursorGroup = 0xFF;
constexpr size_t kHeadSize = 4;

}  // namespace

// The result is true on each path: a record too short for its head, a null parent and an unlisted
// subtype are passed over, and a builder's outcome is not reported back.
bool CGraphicFactory::_CreateIndirectIOObject(CGraphic* parent, std::span<const uint8_t> record, uint8_t subtype,
                                              uintptr_t screenKey, uint16_t embeddingDepth, bool& noPicture)
{
    platform::ByteReader in(record);
    const uint16_t id = in.ReadU16();
    const uint16_t depth = in.ReadU16();
    if (!in.Ok() || !parent)
        return true;
    // The two 16-bit reads have already proved that four bytes exist, so this cut stays in range.
    // kHeadSize has to change together with those reads.
    const std::span<const uint8_t> body = record.subspan(kHeadSize);
    switch (subtype) {
    case IO_NUM_OUT: _CreateONumObject(parent, body, id, depth, {}, noPicture, nullptr); break;
    case IO_NUM_OUT_RASTER: _CreateONumObjectRaster(parent, body, id, depth, {}, noPicture, nullptr); break;
    case IO_NUM_INOUT:
        _CreateIONumObject(parent, body, id, depth, screenKey, embeddingDepth, noPicture, nullptr, nullptr);
        break;
    case IO_CHAR_OUT:
    case IO_CHAR_INOUT:
    case IO_CHAR_OUT_RASTER:
        _CreateIndirectCharIOObj(parent, body, id, depth, subtype, screenKey, embeddingDepth, noPicture);
        break;
    case IO_CHAR_HOOK: _CreateInputHookingCharObject(parent, body, id, depth, subtype, noPicture); break;
    case IO_CHAR_HOOK_RASTER: _CreateInputHookingCharObjectRaster(parent, body, id, depth, subtype, noPicture); break;
    default: break;
    }
    return true;
}

CGraphicFactory::InputOrder CGraphicFactory::_MakeInputOrder(const CGraphic* parent, uintptr_t screenKey,
                                                             uint16_t embeddingDepth, uint16_t depth,
                                                             uint8_t orderNumber, uint8_t group, bool member,
                                                             bool hasAutoCursor)
{
    InputOrder order;
    // An auto cursor makes the input a member even when it has no group; it then goes to group
    // 0xFF. A group of its own takes precedence.
    order.member = member || hasAutoCursor;
    order.group = member ? group : (hasAutoCursor ? kAutoCursorGroup : group);
    // Bits 24 to 31 hold the order number, followed by two 12-bit depths. Order 3 at depth 5
    // directly on the screen gives 0x03005000; own depth 2 inside an embedding at depth 5 gives
    // 0x03005002.
    order.key = uint32_t(orderNumber) << 24;
    if (reinterpret_cast<uintptr_t>(parent) == screenKey)
        order.key |= uint32_t(depth & 0xFFF) << 12;
    else
        order.key |= uint32_t(embeddingDepth & 0xFFF) << 12 | uint32_t(depth & 0xFFF);
    return order;
}

void CGraphicFactory::_JoinInputOrder(const InputOrder& order, const CGraphic* parent, uintptr_t screenKey,
                                      CInputBufferAdapter* adapter, CActionTrigger* trigger)
{
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    if (!order.member || !gateway || !parent)
        return;
    gateway->InsertGroupOrderInfo(uint32_t(screenKey), parent->GetScreenType(), order.group, order.key, adapter,
                                  trigger);
}

void CGraphicFactory::AddIORows(BuilderTable& table)
{
    table[OBJCAT_IO] = [](CGraphicFactory& factory, const RecordArgs& args) {
        bool ignored = false;
        return factory._CreateIndirectIOObject(args.screen, args.body, args.subtype, args.context, args.extra,
                                               args.walkFlag ? *args.walkFlag : ignored);
    };
}
