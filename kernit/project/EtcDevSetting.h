#pragma once

#include <QByteArray>

#include <cstdint>

// One etc-device setting of the project (a record of the special-device
// block): its kind's own data, kept whole for whoever reads that kind.
class CEtcDevSetting {
public:
    static constexpr uint16_t kNoID = 0xFF;

    uint16_t GetUniqueID() const { return m_uniqueId; }
    uint32_t GetBufferSize() const { return static_cast<uint32_t>(m_data.size()); }
    // Null while the setting holds no data.
    const uint8_t* GetBufferData() const
    {
        return m_data.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(m_data.constData());
    }

    // Drops the old copy; with a size other than 0 keeps the id and a copy of
    // the data.
    void SetBufferData(uint16_t uniqueId, uint32_t size, const uint8_t* data)
    {
        m_data.clear();
        if (size == 0 || !data)
            return;
        m_uniqueId = uniqueId;
        m_data = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }

private:
    uint16_t m_uniqueId = kNoID;
    QByteArray m_data;
};
