#include "devrun/collector/StationArray.h"

void CStationArray::Clear()
{
    m_vecBuffers.clear();
    m_nCount1 = 0;
    m_nCount2 = 0;
}
