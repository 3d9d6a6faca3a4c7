#include "fuzz/ScriptFuzzDriver.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

// Every script file the fuzzer once broke the machine with must now run to
// its end calmly; the sanitizers of the test build watch.
TEST(ScriptFuzzRegressions, KeptInputsRunCalmly)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    scriptfuzz::MemoryDevices devices;
    CScriptDeviceAccess::Install(&devices);
    const QDir dir(QStringLiteral(FARVIEW_SOURCE_DIR "/fuzz/regressions/script_machine"));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    EXPECT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        scriptfuzz::RunScriptFile(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    CScriptDeviceAccess::Install(nullptr);
}
