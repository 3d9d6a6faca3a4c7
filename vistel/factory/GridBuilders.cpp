/*
 * Routes the grid records to the builder of their kind. AddGridRows enters one handler in the
 * builder table under the data grid category; it stores the window in m_gridWindow, then has the
 * subtype choose the builder. An unknown subtype answers false.
 */
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/GridRecords.h"

bool CGraphicFactory::_CreateIndirectDataGridObject(CGraphic* parent, std::span<const uint8_t> body, uint8_t subtype,
                                                    uintptr_t screenValue, uint16_t embeddedValue, bool& touchFlag)
{
    switch (subtype) {
    case GRID_DATALIST: return _CreateDataListObject(parent, body);
    case GRID_LOGVIEWER: return _CreateLoggingViewerObject(parent, body);
    case GRID_LOGVIEWER_EXT: return _CreateLoggingViewerExtObject(parent, body);
    case GRID_FILEVIEWER:
    case GRID_RECIPEVIEWER: return _CreateFileViewer(parent, body, subtype);
    case GRID_ALARMVIEWER: return _CreateHistoryAlramViewerObject(parent, body);
    case GRID_ALARMNAVIGATOR: return _CreateHistoryAlramNavigator(parent, body);
    case GRID_DATAEDITOR: return _CreateDataEditorObject(parent, body, screenValue, embeddedValue, touchFlag);
    default: return false;
    }
}

void CGraphicFactory::AddGridRows(BuilderTable& table)
{
    table[OBJCAT_DATAGRID] = [](CGraphicFactory& factory, const RecordArgs& args) {
        // Stands in when the arguments carry no walkFlag, because the builder takes the flag by
        // reference. What is written to it is dropped.
        bool ignored = false;
        factory.m_gridWindow = args.hwnd;
        return factory._CreateIndirectDataGridObject(args.screen, args.body, args.subtype, args.context, args.extra,
                                                     args.walkFlag ? *args.walkFlag : ignored);
    };
}
