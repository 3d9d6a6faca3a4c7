#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// One parsed entry of a dated backup folder.
struct _tagDATEITEMINFO {
    uint8_t level = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;
    uint32_t sequence = 0;
    uint8_t closed = 0;  // the long form (end value and sequence digit) was parsed
};

// The names of the dated backup tree, shared by the builders that write it
// and the file lists that read it back. Levels: month 0x02 ("YYYYMM.DD.ff" open,
// "YYYYMM.DD.EE.n" closed), day 0x04 and hour 0x08 ("NN.NN.ff", "NN.NN.EE.n"),
// file 0x10 (a letter, hour, minute, second and a digit, then the extension).
namespace dated {

inline constexpr uint8_t kRoot = 0x01;
inline constexpr uint8_t kMonth = 0x02;
inline constexpr uint8_t kDay = 0x04;
inline constexpr uint8_t kHour = 0x08;
inline constexpr uint8_t kFile = 0x10;

// False for a name of another length or form; item is then unchanged.
bool Parse(const QString& name, uint8_t level, _tagDATEITEMINFO& item);
// 1 when left is earlier, 0 equal, -1 later (by first, second, third, sequence).
int Compare(const _tagDATEITEMINFO& left, const _tagDATEITEMINFO& right);
// The deepest level bit of a mask (file, hour, day, month, root), or 0.
uint8_t Depth(uint8_t mask);
// The level below a level: root -> month -> day -> hour -> file.
inline uint8_t Below(uint8_t level) { return Depth(uint8_t(2 * level + 1)); }
// The names in a panel folder in case-insensitive order, without those
// beginning with '.'; empty when the folder cannot be read.
QStringList Entries(const QString& panelFolder);

}  // namespace dated
