#pragma once

#include "farview/engines/EngineRow.h"

#include <memory>
#include <vector>

// The engines built into this program, one row each (EngineRows.cpp).
std::vector<std::unique_ptr<CEngineRow>> MakeEngineRows();

// Each engine's maker, defined beside that engine's row.
std::unique_ptr<CEngineRow> MakeAlarmEngine();
std::unique_ptr<CEngineRow> MakeLoggingEngine();
std::unique_ptr<CEngineRow> MakeRecipeEngine();
std::unique_ptr<CEngineRow> MakeScheduleEngine();
