#pragma once

#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"

#include "platform/ByteReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <vector>

// Readable failures for the path texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// Every task queued for an observer, oldest first.
inline std::vector<std::pair<QString, uint8_t>> DrainTasks(CStorageManager& storage, uint8_t id)
{
    std::vector<std::pair<QString, uint8_t>> tasks;
    QString path;
    uint8_t code = 0;
    while (storage.ObserveStorage(id) > 1 && storage.GetObservedTask(id, path, code))
        tasks.emplace_back(path, code);
    return tasks;
}

// A per-test mirror: the root R under a temporary folder (set as PATH_PRJROOT),
// the program's state folder beside it, and fresh singletons.
class MirrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_tmp.path() + QStringLiteral("/state")));
        m_root = m_tmp.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(m_root));
        CProductInfo::ResetForTesting();
        CStorageManager::ResetForTesting();
        CProductInfo::SetPath(PATH_PRJROOT, m_root);
    }

    void TearDown() override
    {
        CStorageManager::ResetForTesting();
        CProductInfo::ResetForTesting();
    }

    // A panel path under the mirror root, as callers build them.
    QString Panel(const QString& rest) const { return m_root + rest; }
    // The same place on the disk.
    QString Local(const QString& rest) const { return m_root + QString(rest).replace(QLatin1Char('\\'), QLatin1Char('/')); }

    void MakeFolder(const QString& rest) const { ASSERT_TRUE(QDir().mkpath(Local(rest))); }

    void MakeFile(const QString& rest, const QByteArray& bytes) const
    {
        QFile file(Local(rest));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Every file below a local folder, relative to it, sorted.
    QStringList FilesBelow(const QString& rest) const
    {
        QStringList files;
        const QString root = Local(rest);
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.push_back(it.next().mid(root.size() + 1));
        files.sort();
        return files;
    }

    QByteArray ReadBytes(const QString& rest) const
    {
        QFile file(Local(rest));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A UTF-16LE file's text (its byte-order mark included).
    QString ReadUtf16(const QString& rest) const
    {
        const QByteArray bytes = ReadBytes(rest);
        platform::ByteReader reader(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        return reader.ReadUtf16(size_t(bytes.size()) / 2);
    }

    QTemporaryDir m_tmp;
    QString m_root;
};

// Records the system-device writes and answers reads from a small word memory.
struct FakeDevices {
    struct Write {
        uint32_t address;
        uint32_t value;
        uint32_t size;
        bool word;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes;
    std::map<uint32_t, uint16_t> words;

    void Install(CStorageManager& storage)
    {
        storage.SetReadWriteSpcDev(
            [this](uint32_t address, const void* data, uint32_t size, bool word) {
                uint32_t value = 0;
                std::memcpy(&value, data, std::min<uint32_t>(size, 4));
                writes.push_back({address, value, size, word});
                if (size == 2)
                    words[address] = uint16_t(value);
            },
            [this](uint32_t address, void* data, uint32_t size, bool) {
                const uint16_t value = words[address];
                std::memcpy(data, &value, std::min<uint32_t>(size, 2));
            });
    }
};
