#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

class CNimLMethod;

namespace panelsim {

struct Reply;

// The panel's device service as the simulator plays it: a word table of PLC
// devices per connection and an image of the internal memory (HX, HW, HS,
// HK). Tests set and read values; a write over the link changes what the
// next read returns.
class DeviceService {
public:
    DeviceService();

    void SetPlcWord(uint8_t connection, uint32_t address, uint16_t value);
    uint16_t PlcWord(uint8_t connection, uint32_t address) const;
    // Internal words by area (DEV_AREA_*) and word number; HX by byte pairs.
    void SetInternalWord(uint8_t area, uint32_t word, uint16_t value);
    uint16_t InternalWord(uint8_t area, uint32_t word) const;
    // A connection whose PLC does not answer: its reads and writes are
    // answered with LINK_DEVICE_RESULT_NO_ANSWER until it answers again.
    void SetPlcAnswering(uint8_t connection, bool answering);

    // Fills the answer to one method of the service; false for a method it
    // does not know or a request it cannot read (no answer is sent).
    bool Handle(uint16_t methodId, const CNimLMethod& request, Reply& reply);

private:
    bool ReadInternal(const CNimLMethod& request, Reply& reply);
    bool WriteInternal(const CNimLMethod& request, Reply& reply);
    bool ReadPlc(const CNimLMethod& request, Reply& reply);
    bool WritePlc(const CNimLMethod& request, Reply& reply);
    QByteArray* Area(uint8_t area);

    mutable std::mutex m_lock;
    std::map<std::pair<uint8_t, uint32_t>, uint16_t> m_plcWords;
    std::set<uint8_t> m_silentPlcs;
    QByteArray m_hx, m_hw, m_hs, m_hk;
};

}  // namespace panelsim
