#pragma once

#include "include/DeviceInfo.h"
#include "platform/ByteReader.h"
#include "platform/Event.h"

#include <cstdint>
#include <memory>
#include <vector>

class CAlarmFilter;

// The head of the history alarm section: sync id, block flags, option word,
// the store's devices and backup settings, the encryption key and the alarm
// report block. Hands the values to the history store and the alarm
// settings, appends the devices to watch, and leaves the reader at the
// filter records. Returns the block flags.
uint8_t ApplyHistoryAlarmHead(platform::ByteReader& in, std::vector<CDeviceInfo>& watched);

// One alarm section (system, flow, history or sound) from the body that
// follows its 8-byte head: filters are appended in file order. A record that
// runs past the body or cannot be parsed fails the reader; what was built
// before it is kept. Devices the host must watch (the history head's) are
// appended to watched; the elements' devices are registered by the factory.
void LoadAlarmSection(uint16_t code, uint16_t count, platform::ByteReader& body,
                      platform::Event* stopEvent,
                      std::vector<std::unique_ptr<CAlarmFilter>>& filters,
                      std::vector<CDeviceInfo>& watched);
