#pragma once

#include "kernit/tests/MirrorFixture.h"
#include "platform/DebugLog.h"

#include <QStringList>

// Collects the debug-log lines written while it lives.
class DebugCapture {
public:
    DebugCapture() : m_old(platform::SetDebugSink([this](const QString& line) { lines << line; })) {}
    ~DebugCapture() { platform::SetDebugSink(m_old); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    QStringList lines;

private:
    platform::DebugSink m_old;
};

// A mirror with the project's data folder made, for the resource libraries.
class ResourceTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        MakeFolder(QStringLiteral("/FlashDisk/data"));
    }

    // Writes a file of the data folder and returns its panel path.
    QString DataFile(const QString& name, const QByteArray& bytes) const
    {
        MakeFile(QStringLiteral("/FlashDisk/data/") + name, bytes);
        return CProductInfo::PathText(PATH_PRJSAVE) + name;
    }
};
