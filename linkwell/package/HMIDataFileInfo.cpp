/*
 * Indexes a data file by record key and merges two such files into a new one. Open reads the
 * header and walks the records, while the derived readers decide which types they accept, how long
 * a record is and what its key is. The index holds offsets into m_buffer, so the two are filled
 * and cleared together. Merge loads two readers of one kind, marks the wanted secondary records
 * through Find and collects the bytes in key order before it writes anything.
 */
#include "linkwell/package/HMIDataFileInfo.h"

#include "platform/DebugLog.h"

#include <QFile>
#include <QSaveFile>

#include <functional>

CHMIDataFileInfo::CHMIDataFileInfo(bool selectedFromStart, size_t firstRecord)
    : m_selectedFromStart(selectedFromStart), m_firstRecord(firstRecord)
{
}

CHMIDataFileInfo::~CHMIDataFileInfo() = default;

bool CHMIDataFileInfo::Open(const QString& path)
{
    // The old content goes first, so a failed Open leaves the reader empty and not with the
    // previous file.
    Close();
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray buffer = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    platform::ByteReader header(buffer.constData(), static_cast<size_t>(buffer.size()));
    const uint16_t type = header.ReadU16();
    // The length word is passed over unchecked; the record count and the end of the buffer bound
    // the walk.
    header.ReadU32();
    const uint16_t count = header.ReadU16();
    if (header.Failed() || !AcceptsType(type))
        return false;
    m_buffer = std::move(buffer);
    platform::ByteReader reader(m_buffer.constData(), static_cast<size_t>(m_buffer.size()));
    // The offset counts from the start of the file, so it covers the 8 header bytes read above.
    reader.Take(m_firstRecord);
    for (uint16_t n = 0; n < count && !reader.AtEnd(); ++n) {
        const size_t start = reader.Pos();
        const uint32_t key = ReadRecord(reader, type);
        // The cut record is not entered, but those before it stay and Open still succeeds.
        if (reader.Failed()) {
            platform::DebugLog(QStringLiteral("%1: record %2 cut short").arg(path).arg(n));
            break;
        }
        // emplace leaves an existing key alone, so the first of two records with the same key
        // wins.
        m_records.emplace(key, Entry{start, reader.Pos() - start, m_selectedFromStart});
    }
    m_current = m_records.begin();
    return true;
}

void CHMIDataFileInfo::Close()
{
    m_records.clear();
    m_buffer.clear();
    // Clearing the map invalidates its iterators, so the current place must be set anew.
    m_current = m_records.end();
}

void CHMIDataFileInfo::First() { m_current = m_records.begin(); }

void CHMIDataFileInfo::Next()
{
    if (m_current != m_records.end())
        ++m_current;
}

bool CHMIDataFileInfo::AtEnd() const { return m_current == m_records.end(); }

// 0 can also be a real key, such as image ID 0, so only AtEnd tells the end.
uint32_t CHMIDataFileInfo::CurrentKey() const { return AtEnd() ? 0 : m_current->first; }

bool CHMIDataFileInfo::IsCurrentSelected() const { return !AtEnd() && m_current->second.selected; }

bool CHMIDataFileInfo::Find(uint32_t key)
{
    const auto found = m_records.find(key);
    if (found == m_records.end())
        return false;
    // The mark stays until Close. Contains looks up without marking, which lets Merge test the
    // primary file without side effects.
    found->second.selected = true;
    return true;
}

bool CHMIDataFileInfo::Contains(uint32_t key) const { return m_records.count(key) != 0; }

QByteArray CHMIDataFileInfo::Record(uint32_t key) const
{
    const auto found = m_records.find(key);
    if (found == m_records.end())
        return QByteArray();
    return m_buffer.mid(static_cast<qsizetype>(found->second.offset), static_cast<qsizetype>(found->second.length));
}

bool CScrDataFileInfo::AcceptsType(uint16_t type) const
{
    // The low byte must be zero: 0x1200 is accepted, 0x1234 is not.
    return type == 0x0200 || type == 0x0300 || type == 0x0500 || type == 0x0600 ||
           (type >= 0x1100 && type <= 0x1F00 && (type & 0xFF) == 0);
}

uint32_t CScrDataFileInfo::ReadRecord(platform::ByteReader& reader, uint16_t type) const
{
    const uint16_t screen = reader.ReadU16();
    const uint32_t length = reader.ReadU32();
    reader.Take(length);
    // An accepted type has a zero low byte, so the shift leaves 16 bits free for the screen
    // number: type 0x0300 and screen 500 give 0x000301F4.
    return (static_cast<uint32_t>(type) << 8) | screen;
}

uint32_t CImageLibFileInfo::ReadImageRecord(platform::ByteReader& reader, uint32_t* imageSize)
{
    const uint32_t id = reader.ReadU32();
    reader.ReadU8();
    const uint8_t flags = reader.ReadU8();
    const uint32_t size = reader.ReadU32();
    if (flags & 0x20)
        reader.ReadU32();
    // Flags 0x22 mean the extra word and two sub-records. With n = 1 in each, the record takes 10
    // + 4 + 2 x 7 = 28 bytes.
    for (int sub = 0; sub < (flags & 0x07); ++sub) {
        reader.ReadU16();
        const uint8_t n = reader.ReadU8();
        reader.Take(static_cast<size_t>(n) * 4);
    }
    // The size is handed out even after a failed read, so the caller must check the reader before
    // using it.
    if (imageSize)
        *imageSize = size;
    return id;
}

uint32_t CImageLibFileInfo::ReadRecord(platform::ByteReader& reader, uint16_t) const
{
    return ReadImageRecord(reader);
}

uint32_t CScrMonDevDataFileInfo::ReadRecord(platform::ByteReader& reader, uint16_t) const
{
    const uint8_t a = reader.ReadU8();
    const uint16_t b = reader.ReadU16();
    const uint16_t c = reader.ReadU16();
    const uint16_t d = reader.ReadU16();
    // With c = 2 and d = 3 this skips 18 + 6 bytes behind the 7 fixed ones, 31 in all.
    reader.Take(9 * static_cast<size_t>(c) + 2 * static_cast<size_t>(d));
    return (static_cast<uint32_t>(a) << 16) | b;
}

namespace hmidata {

namespace {

void PutLe(QByteArray& bytes, uint64_t value, int count)
{
    // Lowest byte first: 0xFF08 in two bytes is written as 08 FF.
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(value >> (8 * i)));
}

// Opens an input: true with records, true without (a missing file), false
// for a file that is there but cannot be read as the reader's kind.
bool OpenInput(CHMIDataFileInfo& reader, const QString& path)
{
    if (reader.Open(path))
        return true;
    // Open gives false for a missing and for an unreadable file alike; only the look at the disk
    // tells them apart.
    if (path.isEmpty() || !QFile::exists(path))
        return true;
    platform::DebugLog(QStringLiteral("Merge: %1 cannot be read; nothing is written").arg(path));
    return false;
}

bool Merge(const std::function<std::unique_ptr<CHMIDataFileInfo>()>& make, const QString& primaryPath,
           const QString& secondaryPath, const QString& outputPath, uint16_t type, const QByteArray& headerTail,
           const std::vector<uint32_t>* keys)
{
    const std::unique_ptr<CHMIDataFileInfo> primary = make();
    const std::unique_ptr<CHMIDataFileInfo> secondary = make();
    if (!OpenInput(*primary, primaryPath) || !OpenInput(*secondary, secondaryPath))
        return false;
    if (keys) {
        // A listed key that the secondary file lacks is passed over without an error.
        for (const uint32_t key : *keys)
            secondary->Find(key);
    }
    // The map sorts both inputs into one key order. With 1 and 3 in the primary, 1, 2 and 4 in the
    // secondary and the list 1, 2, the output holds 1, 2, 3, and record 1 is the primary's.
    std::map<uint32_t, QByteArray> taken;
    for (secondary->First(); !secondary->AtEnd(); secondary->Next()) {
        const uint32_t key = secondary->CurrentKey();
        if ((!keys || secondary->IsCurrentSelected()) && !primary->Contains(key))
            taken[key] = secondary->Record(key);
    }
    for (primary->First(); !primary->AtEnd(); primary->Next())
        taken[primary->CurrentKey()] = primary->Record(primary->CurrentKey());

    QByteArray body = headerTail;
    for (const auto& [key, record] : taken)
        body += record;
    QByteArray output;
    PutLe(output, type, 2);
    // The length leaves out the 8 header bytes but includes the header tail, which the record
    // count does not cover.
    PutLe(output, static_cast<uint64_t>(body.size()), 4);
    PutLe(output, taken.size(), 2);
    output += body;

    QSaveFile file(outputPath);
    // Without the commit the old output file stays as it was, so a failed open or a short write
    // does not touch it.
    return file.open(QIODevice::WriteOnly) && file.write(output) == output.size() && file.commit();
}

// Merge needs two separate readers of the same kind, so it is given this function and not a
// reader.
template <typename Reader>
std::unique_ptr<CHMIDataFileInfo> Make()
{
    return std::make_unique<Reader>();
}

}  // namespace

bool MergeScreenData(const QString& primary, const QString& secondary, const QString& output, uint16_t type,
                     const std::vector<uint32_t>* keys)
{
    return Merge(&Make<CScrDataFileInfo>, primary, secondary, output, type, QByteArray(), keys);
}

bool MergeImageLib(const QString& primary, const QString& secondary, const QString& output,
                   const std::vector<uint32_t>* keys)
{
    return Merge(&Make<CImageLibFileInfo>, primary, secondary, output, 0xFF08, QByteArray(), keys);
}

bool MergeScrMonDev(const QString& primary, const QString& secondary, const QString& output,
                    const std::vector<uint32_t>* keys)
{
    // Behind the part header: u16 1 and u16 0.
    return Merge(&Make<CScrMonDevDataFileInfo>, primary, secondary, output, 0xFF0F, QByteArray("\x01\x00\x00\x00", 4),
                 keys);
}

}  // namespace hmidata
