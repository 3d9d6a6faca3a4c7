#include "timekeep/exec/BitSchExec.h"

#include "tagpool/access/ActionMemWrap.h"

CBitSchExec::CBitSchExec(uint8_t value) : m_value(value) { SetEnable(true); }

void CBitSchExec::Execute()
{
    // A failed write is not reported: the next firing writes again.
    if (const CDeviceInfo* device = GetDevInfo())
        CActionMemWrap::SetDevData(*device, &m_value, 1, true, false);
}
