#pragma once

// What the engine-file fuzzer does with one input: the engine manager reads
// it as an engine file and hands its section to stand-in engines that read
// their records through the bounded reader, as every engine must. The fuzz
// target calls it, and the farview tests replay every kept input through it.

#include "farview/engines/FilterManager.h"
#include "include/EngineSections.h"
#include "testsupport/FakeEngineRow.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace enginefuzz {

inline void ParseEngineFile(const uint8_t* data, size_t size)
{
    auto calls = std::make_shared<testsupport::EngineCalls>();
    std::vector<std::unique_ptr<CEngineRow>> rows;
    rows.push_back(std::make_unique<testsupport::FakeEngineRow>(
        EngineKind::Alarms,
        std::vector<uint16_t>{SECTION_SYSTEM_ALARM, SECTION_FLOW_ALARM, SECTION_HISTORY_ALARM,
                              SECTION_SOUND_ALARM},
        calls));
    rows.push_back(std::make_unique<testsupport::FakeEngineRow>(
        EngineKind::Logging, std::vector<uint16_t>{SECTION_LOGGING}, calls));
    rows.push_back(std::make_unique<testsupport::FakeEngineRow>(
        EngineKind::Recipes, std::vector<uint16_t>{SECTION_RECIPE}, calls));
    rows.push_back(std::make_unique<testsupport::FakeEngineRow>(
        EngineKind::Schedules, std::vector<uint16_t>{SECTION_SCHEDULE}, calls));
    CFilterManager* manager = CFilterManager::Instance();
    manager->SetEngineRows(std::move(rows));
    manager->CreateFilters(std::span<const uint8_t>(data, size), QStringLiteral("engine file"));
}

}  // namespace enginefuzz
