#pragma once

#include "include/DeviceInfo.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>

// The serial settings of a barcode reader in projects made before the
// settings blob: seventeen 32-bit values.
struct CommSetting {
    std::array<uint32_t, 17> values{};
};

// The project's barcode reader: how it reads, and the devices that receive a
// scanned code and confirm it.
class CBarcodeSetting {
public:
    uint8_t GetMode() const { return m_mode; }
    void SetMode(uint8_t mode) { m_mode = mode; }
    uint8_t GetBType() const { return m_bType; }
    void SetBType(uint8_t type) { m_bType = type; }
    uint8_t GetTType(bool& flag) const
    {
        flag = m_tTypeFlag;
        return m_tType;
    }
    void SetTType(uint8_t type, bool flag)
    {
        m_tType = type;
        m_tTypeFlag = flag;
    }
    uint16_t GetReadLength() const { return m_readLength; }
    void SetReadLength(uint16_t length) { m_readLength = length; }
    const CommSetting& GetCommSetting() const { return m_comm; }
    void SetCommSetting(const CommSetting& comm) { m_comm = comm; }
    // The serial-settings blob (null without one) and its size.
    const uint8_t* GetCommSettingInfo() const
    {
        return m_commInfo.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(m_commInfo.constData());
    }
    uint32_t GetCommSettingInfoSize() const { return static_cast<uint32_t>(m_commInfo.size()); }
    void SetCommSettingInfo(const uint8_t* data, uint32_t size)
    {
        m_commInfo = data && size ? QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)) : QByteArray();
    }
    CDeviceInfo* GetInputDevInfo() const { return m_input.get(); }
    // Takes ownership.
    void SetInputDevInfo(CDeviceInfo* device) { m_input.reset(device); }
    CDeviceInfo* GetConfirmDevInfo() const { return m_confirm.get(); }
    // Takes ownership.
    void SetConfirmDevInfo(CDeviceInfo* device) { m_confirm.reset(device); }

private:
    uint8_t m_mode = 0;
    uint8_t m_bType = 0;
    uint8_t m_tType = 0;
    bool m_tTypeFlag = false;
    uint16_t m_readLength = 0;
    CommSetting m_comm;
    QByteArray m_commInfo;
    std::unique_ptr<CDeviceInfo> m_input;
    std::unique_ptr<CDeviceInfo> m_confirm;
};
