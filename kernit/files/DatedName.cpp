/*
 * Turns the entry names of dated backup folders into numbers that can be compared, and lists the
 * names in one folder. A walker takes a name from Entries, gives it to Parse with the level it
 * expects there, and orders the results with Compare. Nothing is kept between calls.
 */
#include "kernit/files/DatedName.h"

#include "kernit/storage/PanelPath.h"

namespace dated {
namespace {

// The characters are checked first because toUInt alone also takes surrounding blanks. Letters
// pass only in base 16, where "1f" gives 31. Use value only after a true result.
bool Number(const QString& text, int pos, int count, uint32_t& value, int base = 10)
{
    if (pos + count > text.size())
        return false;
    for (int i = pos; i < pos + count; ++i) {
        const char c = text[i].toLatin1();
        const bool digit = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(base == 16 && hex))
            return false;
    }
    bool ok = false;
    value = text.mid(pos, count).toUInt(&ok, base);
    return ok;
}

bool Dot(const QString& text, int pos) { return pos < text.size() && text[pos] == QLatin1Char('.'); }

// The sign is the reverse of a usual comparison: Order(1, 2) is 1.
int Order(uint32_t a, uint32_t b) { return a < b ? 1 : (a > b ? -1 : 0); }

}  // namespace

bool Parse(const QString& name, uint8_t level, _tagDATEITEMINFO& item)
{
    // Filled aside and copied at the end, so a name that fails halfway leaves item alone.
    _tagDATEITEMINFO parsed;
    parsed.level = level;
    const int n = int(name.size());
    bool ok = false;
    if (level == kMonth) {
        uint32_t year = 0, month = 0;
        ok = Number(name, 0, 4, year) && Number(name, 4, 2, month) && Dot(name, 6) && Number(name, 7, 2, parsed.second) &&
             Dot(name, 9);
        parsed.first = year * 100 + month;
        // "202401.15.1f" gives 202401, 15 and 31; "202401.15.20.3" gives 202401, 15, 20 and
        // sequence 3.
        if (ok && n == 12)
            ok = Number(name, 10, 2, parsed.third, 16);
        else if (ok && n == 14)
            ok = Number(name, 10, 2, parsed.third) && Dot(name, 12) && Number(name, 13, 1, parsed.sequence);
        else
            ok = false;
        parsed.closed = n == 14;
    } else if (level == kDay || level == kHour) {
        ok = Number(name, 0, 2, parsed.first) && Dot(name, 2) && Number(name, 3, 2, parsed.second) && Dot(name, 5);
        if (ok && n == 8)
            ok = Number(name, 6, 2, parsed.third, 16);
        else if (ok && n == 10)
            ok = Number(name, 6, 2, parsed.third) && Dot(name, 8) && Number(name, 9, 1, parsed.sequence);
        else
            ok = false;
        parsed.closed = n == 10;
    } else if (level == kFile) {
        uint32_t hour = 0;
        // The hour is checked but not stored, so files compare by minute, second and digit:
        // "A1015302.csv" gives 15, 30 and 2. The first character and those after the digit are not
        // checked.
        ok = (n == 12 || n == 13 || n == 16 || n == 17) && Number(name, 1, 2, hour) && Number(name, 3, 2, parsed.first) &&
             Number(name, 5, 2, parsed.second) && Number(name, 7, 1, parsed.sequence);
        parsed.closed = 1;
    }
    if (ok)
        item = parsed;
    return ok;
}

int Compare(const _tagDATEITEMINFO& left, const _tagDATEITEMINFO& right)
{
    if (const int c = Order(left.first, right.first))
        return c;
    if (const int c = Order(left.second, right.second))
        return c;
    if (const int c = Order(left.third, right.third))
        return c;
    return Order(left.sequence, right.sequence);
}

QStringList Entries(const QString& panelFolder)
{
    const QString local = CPanelPath::ToLocal(panelFolder);
    QStringList names;
    if (local.isEmpty())
        return names;
    for (const QString& name : CPanelPath::ListFolder(local)) {
        if (!name.startsWith(QLatin1Char('.')))
            names.push_back(name);
    }
    return names;
}

uint8_t Depth(uint8_t mask)
{
    // Below passes 2 * level + 1: for kDay that is 9, and kHour is met before the root bit.
    for (const uint8_t level : {kFile, kHour, kDay, kMonth, kRoot}) {
        if (mask & level)
            return level;
    }
    return 0;
}

}  // namespace dated
