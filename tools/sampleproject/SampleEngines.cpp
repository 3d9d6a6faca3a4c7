#include "tools/sampleproject/SampleEngines.h"

#include "include/SystemDevices.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ScheduleSectionWriter.h"
#include "testsupport/ScriptAssembler.h"
#include "tools/sampleproject/SampleObjects.h"

namespace sampleproject {

namespace {

using Op = ScriptOp;

constexpr uint8_t kEveryMinute = 1;
constexpr uint8_t kWrite16 = 3;
// A script operand of one word.
constexpr uint8_t kWordOperand = 1;
// A global script whose trigger is the 25 ms pulse bit runs periodically,
// whatever its edge; the edge must still name one for the script to be kept.
constexpr uint8_t kRisingEdge = 1;

QByteArray Scripts()
{
    const CDeviceInfo cycles = HwWord(kCycleWord);
    testsupport::ScriptAssembler code;
    // cycles = cycles + 1
    code.Script(kCycleScript)
        .Dad(kWordOperand, cycles)
        .Dad(kWordOperand, cycles)
        .Op(Op::VAD)
        .Lit(1)
        .Op(Op::ADD)
        .Op(Op::DTA)
        .Op(Op::HLT);
    return code.Build();
}

}  // namespace

void AddEngines(testsupport::Project& project)
{
    const CDeviceInfo pulse = testsupport::MakeDevice(0, 0, 0, DEV_TYPE_BIT, HS_BIT_PULSE_25MS, 1, true);
    project.property.globalScripts = {{1, kRisingEdge, pulse, kCycleScript}};
    project.otherFiles[QStringLiteral("script.dat")] = Scripts();
    project.scriptMonitors = {{kCycleScript, {HwWord(kCycleWord)}}};

    testsupport::ScheduleAction write;
    write.type = kWrite16;
    write.device = HwWord(kScheduleWord);
    write.value = kScheduleValue;
    testsupport::ScheduleRecord everyMinute;
    everyMinute.kind = kEveryMinute;
    everyMinute.actions = {write};
    project.otherFiles[QStringLiteral("scheduler.dat")] = testsupport::ScheduleEngineFile({everyMinute});
    AddAlarms(project);
    AddRecipes(project);
    AddLogging(project);
}

}  // namespace sampleproject
