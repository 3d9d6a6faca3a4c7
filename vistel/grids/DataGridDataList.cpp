/*
 * Refreshes a table of device values through the base grid's shared refresh cycle and passes the
 * screen's acquisition requests on to the provider. Asking whether acquisition is wanted, starting
 * it and stopping it are separate calls, and without a provider the last two do nothing.
 */
#include "vistel/grids/DataGridDataList.h"

#include "vistel/grids/DataProvider.h"

CDataGridDataList::CDataGridDataList(QPainter* drawDC, uint32_t depth, bool multiSelect, bool enumerate,
                                     uint16_t columnCount, uint16_t rowCount)
    : CDataGridObj(drawDC, depth, multiSelect, enumerate, columnCount, rowCount)
{
    m_objType = kObjType;
}

bool CDataGridDataList::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    RefreshVariant variant;
    variant.providerFirst = true;
    return _RefreshCycle(region, addToRegion, variant);
}

bool CDataGridDataList::IsCallInsertDevsToAcqList() const
{
    return m_pProvider && m_pProvider->IsCallStartAcquisition();
}

void CDataGridDataList::InsertDevsToAcqList()
{
    if (m_pProvider)
        m_pProvider->StartAcquisition();
}

void CDataGridDataList::RemoveDevsFromAcqList()
{
    if (m_pProvider)
        m_pProvider->StopAcquisition();
}
