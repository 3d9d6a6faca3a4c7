#pragma once

#include "vistel/actions/ViewerTargets.h"
#include "vistel/grids/RowObj.h"

// A row of the alarm group navigator: one alarm group per row. The row's
// data kind is its record's row number, and it answers the group of its
// record to the navigator's commands.
class CRowAlarmNavigatorObj : public CRowObj, public CAlarmGroupRowTarget {
public:
    static constexpr uint32_t kFieldSize = 20;
    // The group's text: its level prefix and a name of up to 200 characters.
    static constexpr uint32_t kTextFieldSize = 2 * (4 + 200 + 1);
    // The field of the group records that holds the group id.
    static constexpr uint32_t kGroupIdField = 4;

    bool GetAlarmGroupID(unsigned long* group) const override;

protected:
    void _BeginRecord(CRecordObj* record) override;
    bool _FillCell(CRecordObj* record, CCellObj* cell, size_t position) override;
};
