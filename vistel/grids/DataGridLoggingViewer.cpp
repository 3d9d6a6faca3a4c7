/*
 * Attaches the provider to its logging again before each refresh fetches rows. A missing source
 * blanks the rows, and a cleared one returns the page to its start and marks the grid as changed.
 */
#include "vistel/grids/DataGridLoggingViewer.h"

#include "vistel/grids/DataProvider.h"
#include "vistel/grids/GridComponent.h"

CDataGridLoggingViewer::CDataGridLoggingViewer(QPainter* drawDC, uint32_t depth, bool multiSelect, bool enumerate,
                                               uint16_t columnCount, uint16_t rowCount)
    : CDataGridObj(drawDC, depth, multiSelect, enumerate, columnCount, rowCount)
{
    m_objType = kObjType;
}

bool CDataGridLoggingViewer::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    RefreshVariant variant;
    variant.activeStateToo = true;
    variant.keepSelection = true;
    variant.pullUp = true;
    variant.scrolledRegions = true;
    variant.onlyWithSource = true;
    return _RefreshCycle(region, addToRegion, variant);
}

void CDataGridLoggingViewer::_PrepareRefresh()
{
    if (!m_pProvider)
        return;
    std::lock_guard lock(_GridLock());
    // A data group of 0x0102 attaches logging 2, as the upper bytes are masked off.
    m_sourceFlag = m_pProvider->SetSource(uint8_t(m_dataGroup & 0xFF), CDataProvider::kSizeFromSource);
    if (m_pProvider->IsCleared()) {
        m_pageFirst = 0;
        // A count of 0 is caught here because subtracting 1 would wrap the unsigned value.
        m_pageLast = m_componentCount ? uint32_t(m_componentCount) - 1 : 0;
        m_stateChanged = true;
    }
    if (!m_sourceFlag) {
        for (CGridComponent* row : m_rows)
            row->SetEmptyComponent(true);
    }
}
