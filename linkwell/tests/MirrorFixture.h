#pragma once

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/CommUtility.h"
#include "linkwell/services/NimBDUtil.h"
#include "linkwell/tests/TestMachine.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace linktest {

inline uint16_t U16At(const QByteArray& record, qsizetype offset)
{
    platform::ByteReader in(record.constData() + offset, size_t(record.size() - offset));
    return in.ReadU16();
}

inline uint32_t U32At(const QByteArray& record, qsizetype offset)
{
    platform::ByteReader in(record.constData() + offset, size_t(record.size() - offset));
    return in.ReadU32();
}

// A path as a reply carries it: UTF-16 with a terminator.
inline QByteArray PathReply(const QString& path)
{
    platform::ByteWriter out;
    out.WriteUtf16(path);
    out.WriteU16(0);
    return out.Data();
}

// A name as the tool sends it: UTF-16, with a terminator unless told.
inline std::vector<uint8_t> Wide(const QString& text, bool terminate = true)
{
    std::vector<uint8_t> bytes;
    for (QChar c : text) {
        bytes.push_back(static_cast<uint8_t>(c.unicode()));
        bytes.push_back(static_cast<uint8_t>(c.unicode() >> 8));
    }
    if (terminate)
        bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// The path of a path answer; empty for an empty answer.
inline QString PathOf(const std::vector<uint8_t>& reply)
{
    platform::ByteReader in(reply.data(), reply.size());
    QString text;
    while (in.Remaining() >= 2) {
        const uint16_t unit = in.ReadU16();
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// A local file with these bytes, its folder made first.
inline void WriteFile(const QString& local, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(local).path()));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Stores the connection password record where the session reads it.
inline void StoreUserInfo(const QByteArray& bytes)
{
    WriteFile(CPanelPath::ToLocal(CCommUtility::ResourcePath(32)), bytes);
}

// A mirror (its root one folder down, so that a file beside it is out of
// every peer's reach) with a flash disk and a CF card, for the install
// utility's services.
class MirrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mirror.isValid());
        ASSERT_TRUE(QDir().mkpath(mirror.path() + QStringLiteral("/root")));
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path() + QStringLiteral("/root"));
        flash = CProductInfo::PathText(PATH_FLASHDISK);
        cf = CProductInfo::PathText(PATH_CFCARD);
        ASSERT_TRUE(QDir().mkpath(Local(flash)));
        ASSERT_TRUE(QDir().mkpath(Local(cf)));
    }

    static QString Local(const QString& panelPath) { return CPanelPath::ToLocal(panelPath); }
    static void Write(const QString& local, const QByteArray& bytes = "x") { WriteFile(local, bytes); }
    static bool Exists(const QString& panelPath) { return QFileInfo::exists(Local(panelPath)); }

    QTemporaryDir mirror;
    FreshSingletons fresh;
    CNimBDUtil util;
    QString flash;
    QString cf;
    uint32_t status = 0;
};

}  // namespace linktest
