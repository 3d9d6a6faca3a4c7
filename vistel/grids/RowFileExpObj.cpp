/*
 * Hands cells their record field as raw bytes, except that a row number cell gets its text parsed
 * into a 16-bit number.
 */
#include "vistel/grids/RowFileExpObj.h"

#include "vistel/grids/CellObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/grids/RecordObj.h"

#include <QString>

#include <vector>

bool CRowFileExpObj::_FillCell(CRecordObj* record, CCellObj* cell, size_t)
{
    uint32_t kind = 0;
    if (auto* number = dynamic_cast<CCellRowNumObj*>(cell); number && cell->GetDataKind(&kind)) {
        // The entry's index comes as text; the number cell takes a number.
        std::vector<char16_t> text(kFieldSize / 2 + 1, 0);
        // At most 200 bytes, or 100 units, land in the 101 units of the vector, so fromUtf16 finds
        // a terminator.
        const bool valid = (record->GetField(kind, text.data(), kFieldSize) & 0xFF) != 0;
        const uint16_t index = uint16_t(QString::fromUtf16(text.data()).toUInt());
        number->SetData(&index, sizeof index, valid);
        return true;
    }
    return _FillFromField(record, cell, kFieldSize);
}
