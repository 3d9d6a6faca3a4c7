/*
 * Collects a screen's devices, images and script bindings, each add method returning false for an
 * entry it refuses.
 */
#include "kernit/project/ScreenInfo.h"

#include "kernit/project/ScrScriptInfo.h"

#include <algorithm>

CScreenInfo::CScreenInfo() = default;
// Defined here because unique_ptr can delete a CScrScriptInfo only where that type is complete.
CScreenInfo::~CScreenInfo() = default;

bool CScreenInfo::AddDeviceFromFile(CDeviceInfo device)
{
    if (device.m_bInternal)
        return false;
    m_devices.push_back(device);
    return true;
}

bool CScreenInfo::GetDeviceList(std::vector<CDeviceInfo>& list) const
{
    if (m_devices.empty())
        return false;
    list = m_devices;
    return true;
}

bool CScreenInfo::InsertScrScriptInfo(CScrScriptInfo* script)
{
    if (!script || m_scripts.count(script->GetExecOrder()))
        return false;
    // The check above protects ownership: emplace on a taken order could delete the caller's
    // binding.
    m_scripts.emplace(script->GetExecOrder(), script);
    return true;
}

void CScreenInfo::GetScrScriptInfo(std::vector<CScrScriptInfo*>& list) const
{
    for (const auto& [order, script] : m_scripts)
        list.push_back(script.get());
}

bool CScreenInfo::AddImage(uint32_t id)
{
    if (std::find(m_images.begin(), m_images.end(), id) != m_images.end())
        return false;
    m_images.push_back(id);
    return true;
}
