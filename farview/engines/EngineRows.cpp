#include "farview/engines/EngineRows.h"

namespace {

using EngineRowMaker = std::unique_ptr<CEngineRow> (*)();

// One line per engine; an engine not built in stays nullptr. The lines stand
// apart so that each engine's line changes alone.
const EngineRowMaker kRows[] = {
    // alarms: system, flow, history and sound alarm sections
    &MakeAlarmEngine,

    // logging
    MakeLoggingEngine,

    // recipes
    MakeRecipeEngine,

    // schedules
    MakeScheduleEngine,
};

}  // namespace

std::vector<std::unique_ptr<CEngineRow>> MakeEngineRows()
{
    std::vector<std::unique_ptr<CEngineRow>> rows;
    for (EngineRowMaker make : kRows) {
        if (make)
            rows.push_back(make());
    }
    return rows;
}
