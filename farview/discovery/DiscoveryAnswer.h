#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// One panel's answer to a discovery probe, as the scan reads it.
struct DiscoveryAnswer {
    enum Kind { Basic, Comm };
    static constexpr size_t kMinSize = 28;
    static constexpr size_t kMaxNameBytes = 518;

    Kind kind = Basic;
    uint32_t value16 = 0;  // basic: the panel's port; comm: its model code, 0 = withdrawn
    uint32_t version = 0;  // basic only
    QString name;          // basic only

    // Reads an answer; false (with a debug-log line) for one shorter than 28
    // bytes, with an unknown tag, or whose name is not terminated within the
    // bytes that carry it.
    static bool Parse(const uint8_t* data, size_t size, DiscoveryAnswer& out);
};

// A version number as the list shows it: value / 1000 above 1000, else
// value / 100, with three decimals ("2.100" for 2100, "10.000" for 1000).
QString DiscoveryVersionText(uint32_t version);
// "<Ver 2.100>  name".
QString DiscoveryStateText(uint32_t version, const QString& name);
