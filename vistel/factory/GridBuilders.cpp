#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/GridRecords.h"

bool CGraphicFactory::_CreateIndirectDataGridObject(CGraphic*, std::span<const uint8_t>, uint8_t, uintptr_t, uint16_t,
                                                    bool&)
{
    // No grid kind is built from a record yet.
    return false;
}

void CGraphicFactory::AddGridRows(BuilderTable& table)
{
    table[OBJCAT_DATAGRID] = [](CGraphicFactory& factory, const RecordArgs& args) {
        bool ignored = false;
        return factory._CreateIndirectDataGridObject(args.screen, args.body, args.subtype, args.context, args.extra,
                                                     args.walkFlag ? *args.walkFlag : ignored);
    };
}
