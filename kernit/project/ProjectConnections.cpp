// What the project attaches to the panel: the connections and their module,
// the barcode reader, the etc-device settings, the PC-runtime block and the
// displays of CProjectProperty.

#include "kernit/project/ProjectProperty.h"

#include "kernit/project/BarcodeSetting.h"
#include "kernit/project/DeviceCodeReader.h"
#include "kernit/project/EtcDevSetting.h"
#include "kernit/system/ExplicitDllInfo.h"
#include "kernit/system/ExplicitDllLoader.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/StorageManager.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"

#include <QLibrary>

#include <algorithm>

namespace {

// Every connection is served by the one outside library on the PC.
const QString kConnectionModule = QStringLiteral("FvrWidgets.dll");

// The least a connection record can take: a 16-bit id, a 32-bit type and the 16-bit length of a
// name that may be empty.
constexpr size_t kConnectionRecordHead = 8;
// The block's 16-bit record count and 32-bit length, added to the returned size.
constexpr size_t kSpecialRecordHead = 6;
constexpr size_t kCommSettingBytes = 68;
constexpr uint8_t kBarcodeKind = 0;
constexpr uint8_t kFirstEtcKind = 2;
constexpr uint8_t kLastEtcKind = 7;

enum BarcodeFlag : uint16_t {
    kBarcodeMode = 0x01,
    kBarcodeInput = 0x02,
    kBarcodeConfirm = 0x04,
    kBarcodeTTypeFlag = 0x08,
};

// The PC-runtime setting: fields from this offset of its data.
constexpr size_t kNimWinFlags = 4;
constexpr uint32_t kNimWinFlagBits = 0x1F;
constexpr int kNimWinFolderCapacity = 520;

// The display list: its count at offset 8, the records from offset 10.
constexpr size_t kDisplayCountOffset = 8;
constexpr uint32_t kDisplayHasDevices = 0x04;
// The largest display a panel has, on either side. The screen windows make
// their pictures at their display's size: a damaged record's size beyond
// this is taken as this.
constexpr uint32_t kLargestDisplaySide = 4096;

// A 16-bit value of raw record data, or its only byte.
uint16_t FirstWord(const uint8_t* data, uint32_t length)
{
    // Low byte first: the bytes 0x34 0x12 give 0x1234. Empty data gives 0.
    if (length >= 2)
        return static_cast<uint16_t>(data[0] | (data[1] << 8));
    return length == 1 ? data[0] : 0;
}

// A string field of the PC-runtime block: at most 259 characters and the
// terminator.
void SetBlockText(char16_t (&field)[_tagNIMWIN_INFO::kChars], const QString& text)
{
    // Clearing the whole field first supplies the terminator and leaves no rest of a longer
    // earlier text behind.
    std::fill(std::begin(field), std::end(field), u'\0');
    const qsizetype count = std::min<qsizetype>(text.size(), _tagNIMWIN_INFO::kChars - 1);
    for (qsizetype i = 0; i < count; ++i)
        field[i] = text.at(i).unicode();
}

// A text of the PC-runtime setting: a 16-bit byte length and those bytes.
QString TakeCountedBytesText(platform::ByteReader& in)
{
    // An odd length still has to be consumed in full, or the next field would start one byte
    // early: 7 bytes are read as 3 characters and 1 skipped byte.
    const uint16_t bytes = in.ReadU16();
    const QString text = in.ReadUtf16(bytes / 2);
    in.Skip(bytes % 2);
    return text;
}

}  // namespace

// Fills three parallel lists, one element per connection, all indexed by the connection number.
// The result is the number of bytes read, but 0 also stands for an empty list, so ParseFile tests
// the reader instead.
uint32_t CProjectProperty::ParseConnectionInfo(uint8_t first, uint8_t count, platform::ByteReader& in)
{
    (void)first;
    m_commCount = count;
    m_connIds.clear();
    m_connTypes.clear();
    m_moduleNames.clear();
    // The count is checked against the smallest record size before anything is reserved or read.
    // The lists are already empty by then, so a refused section leaves no connections of an
    // earlier load.
    if (!in.NeedItems(count, kConnectionRecordHead))
        return 0;
    m_connIds.reserve(count);
    m_connTypes.reserve(count);
    m_moduleNames.reserve(count);
    const size_t start = in.Pos();
    for (int i = 0; i < count; ++i) {
        const uint16_t id = in.ReadU16();
        const uint32_t type = in.ReadU32();
        // The project's module name is read past: on the PC one module serves all.
        in.ReadUtf16(in.ReadU16());
        if (!in.Ok())
            return 0;
        m_connIds.push_back(id);
        m_connTypes.push_back(type);
        m_moduleNames.push_back(kConnectionModule);
    }
    return uint32_t(in.Pos() - start);
}

uint32_t CProjectProperty::GetConnType(uint8_t connection) const
{
    // m_commCount is set before the records are read, so after a failed parse it can exceed the
    // list; hence both bounds are tested. 0xFFFFFFFF means no such connection.
    return connection < m_commCount && connection < m_connTypes.size() ? m_connTypes[connection] : 0xFFFFFFFFu;
}

QString CProjectProperty::GetConnModuleName(uint8_t connection) const
{
    return connection < m_commCount && connection < m_moduleNames.size() ? m_moduleNames[connection] : QString();
}

// Loads the modules the connections name. A failing module does not stop the loop: its path is
// appended to the error text on a line of its own and the others are still tried. The name list
// repeats the same module for several connections, and the IsExisted test keeps a loaded one from
// being loaded again.
bool CProjectProperty::LoadConnDllModule(QString& error)
{
    if (!m_dllLoader) {
        m_dllLoader = CExplicitDllLoader::Instance();
        m_dllLoader->Init();
    }
    bool loaded = true;
    for (const QString& name : m_moduleNames) {
        if (m_dllLoader->IsExisted(name))
            continue;
        auto module = CExplicitDllInfo::LoadModule(name);
        if (!module) {
            const QString path = platform::LibraryPath(name);
            error += QStringLiteral("\r\n") + (path.isEmpty() ? platform::ProgramDir() + QLatin1Char('/') + name : path);
            loaded = false;
            continue;
        }
        auto* info = new CExplicitDllInfo(std::move(module));
        // The loader owns the entry once it has accepted it; a refused one is still ours to
        // delete.
        if (!m_dllLoader->InsertExplictDllInfo(name, info))
            delete info;
    }
    return loaded;
}

void CProjectProperty::UnloadConnDllModule()
{
    if (!m_dllLoader)
        return;
    // Close comes before the delete, and the pointer is cleared so that a second call does nothing
    // and a later load fetches a loader again.
    m_dllLoader->Close();
    delete m_dllLoader;
    m_dllLoader = nullptr;
}

// Reads the count, the length and then the whole block at once, so the caller's reader stands
// behind the block whatever its records hold. A second reader, bounded by the block, walks the
// records and cannot stray into what follows.
uint32_t CProjectProperty::ParseSpecialDevConnInfo(platform::ByteReader& in)
{
    const uint16_t count = in.ReadU16();
    const uint32_t length = in.ReadU32();
    const auto block = in.Take(length);
    if (!in.Ok())
        return 0;
    platform::ByteReader rec(block);
    for (int i = 0; i < count; ++i) {
        const uint8_t kind = rec.ReadU8();
        rec.Skip(1);
        const uint32_t dataLength = rec.ReadU32();
        if (kind == kBarcodeKind) {
            // A barcode record's own layout says where the next one starts.
            auto barcode = std::make_unique<CBarcodeSetting>();
            _CreateBarCodeSetting(barcode.get(), rec);
            // With several barcode records the last one that was read whole wins, unlike the etc
            // settings below.
            if (rec.Ok())
                m_barcode = std::move(barcode);
        } else {
            const auto data = rec.Take(dataLength);
            // The data has been taken by now, so a record of a kind outside 2 to 7 is passed over
            // and the next one still starts at the right place.
            if (rec.Ok() && kind >= kFirstEtcKind && kind <= kLastEtcKind) {
                auto setting = std::make_unique<CEtcDevSetting>();
                // The kind fills the upper half of the key and the id the lower: kind 3 with id 5
                // gives 0x30005. The id is added by _CreateEtcDevSetting.
                uint32_t key = uint32_t(kind) << 16;
                _CreateEtcDevSetting(setting.get(), data.data(), dataLength, key);
                // A kind and id that are present keep their first setting.
                m_etcDevSettings.try_emplace(key, std::move(setting));
            }
        }
        if (!rec.Ok()) {
            platform::DebugLog(QStringLiteral("property.dat: special-device record %1 of %2 runs past its block")
                                   .arg(i)
                                   .arg(count));
            // The caller's reader took the block without trouble and is still good; it must be
            // failed by hand for ParseFile to refuse the file.
            in.Fail();
            return 0;
        }
    }
    return uint32_t(kSpecialRecordHead + length);
}

// The setting's id is the first 16-bit word of its own data, which stays part of the stored copy.
// For an empty record the setting keeps no data and the key gets id 0; it is still listed, so
// users of a setting must check GetBufferData for null.
uint32_t CProjectProperty::_CreateEtcDevSetting(CEtcDevSetting* setting, const uint8_t* data, uint32_t length,
                                                uint32_t& key)
{
    if (length == 0 || !data)
        return 0;
    const uint16_t id = FirstWord(data, length);
    setting->SetBufferData(id, length, data);
    key |= id;
    return length;
}

// Reads fields of varying presence in file order, so each condition here decides where the next
// field starts. The two device codes are there only when their flag bits are set.
uint32_t CProjectProperty::_CreateBarCodeSetting(CBarcodeSetting* setting, platform::ByteReader& in)
{
    const size_t start = in.Pos();
    const uint16_t flags = in.ReadU16();
    setting->SetMode(flags & kBarcodeMode);
    setting->SetBType(in.ReadU8());
    setting->SetTType(in.ReadU8(), (flags & kBarcodeTTypeFlag) != 0);
    const uint16_t readLength = in.ReadU16();
    setting->SetReadLength(readLength);
    // The layout depends on m_version, which ParsePropertyData sets before any section is read:
    // newer files hold a blob with its length in front, older ones the 68 fixed bytes.
    if (m_version >= kVersionWithCommBlob) {
        const uint32_t blobLength = in.ReadU32();
        const auto blob = in.Take(blobLength);
        setting->SetCommSettingInfo(blob.data(), uint32_t(blob.size()));
    } else {
        if (!in.Need(kCommSettingBytes))
            return 0;
        CommSetting comm;
        for (uint32_t& value : comm.values)
            value = in.ReadU32();
        setting->SetCommSetting(comm);
    }
    // The read length doubles as the size of the input device, with 0 taken as 2. A length of 255
    // makes TakeDeviceCode take nine bytes instead of eight.
    if (flags & kBarcodeInput)
        setting->SetInputDevInfo(TakeDeviceCode(in, readLength == 0 ? 2 : readLength, false).release());
    if (flags & kBarcodeConfirm)
        setting->SetConfirmDevInfo(TakeDeviceCode(in, 1, false).release());
    return in.Ok() ? uint32_t(in.Pos() - start) : 0;
}

uint16_t CProjectProperty::GetEtcDevSettingCount(uint8_t kind) const
{
    uint16_t count = 0;
    // The map is ordered by key, so the settings of one kind lie side by side: kind 2 spans
    // 0x20000 to 0x2FFFF. The walk ends at the first key of another kind.
    for (auto it = m_etcDevSettings.lower_bound(uint32_t(kind) << 16);
         it != m_etcDevSettings.end() && (it->first >> 16) == kind; ++it)
        ++count;
    return count;
}

// The index counts in ascending id order, neither by id nor by place in the file: with ids 7 and 3
// stored, index 0 is id 3. The map keeps ownership, so the pointer ends with DeleteEtcDevSettings.
CEtcDevSetting* CProjectProperty::GetEtcDevSetting(uint8_t kind, uint16_t index) const
{
    auto it = m_etcDevSettings.lower_bound(uint32_t(kind) << 16);
    for (uint16_t i = 0; it != m_etcDevSettings.end() && (it->first >> 16) == kind; ++it, ++i) {
        if (i == index)
            return it->second.get();
    }
    return nullptr;
}

void CProjectProperty::DeleteEtcDevSettings()
{
    m_etcDevSettings.clear();
}

// Decodes the first PC-runtime setting once and answers later calls from m_nimWin. The
// special-device block must have been parsed before the first call, because the result is kept
// even when no setting was found. A null destination only fills the cache.
void CProjectProperty::ParseNimWinInfo(_tagNIMWIN_INFO* destination)
{
    if (!(m_nimWin.flags & _tagNIMWIN_INFO::kParsed)) {
        m_nimWin = _tagNIMWIN_INFO::Cleared();
        const CEtcDevSetting* setting = GetEtcDevSetting(ETCDEV_NIMWIN, 0);
        if (setting && setting->GetBufferData()) {
            platform::ByteReader in(setting->GetBufferData(), setting->GetBufferSize());
            in.Seek(kNimWinFlags);
            const uint32_t flags = in.ReadU32() & kNimWinFlagBits;
            uint32_t values[4];
            for (uint32_t& value : values)
                value = in.ReadU32();
            const QString name = TakeCountedBytesText(in);
            QString folders[4];
            for (QString& folder : folders)
                folder = TakeCountedBytesText(in);
            // The fields were gathered in locals, so a setting that is cut short leaves the block
            // cleared instead of half filled.
            if (in.Ok()) {
                m_nimWin.flags = flags;
                std::copy(std::begin(values), std::end(values), std::begin(m_nimWin.values));
                SetBlockText(m_nimWin.name, name);
                for (int i = 0; i < 4; ++i) {
                    // Backslashes, and one at the end.
                    CStorageManager::NormalizePath(false, folders[i], kNimWinFolderCapacity);
                    SetBlockText(m_nimWin.folders[i], folders[i]);
                }
            } else {
                platform::DebugLog(QStringLiteral("property.dat: the PC-runtime setting runs past its %1 bytes")
                                       .arg(setting->GetBufferSize()));
            }
        }
        // Set after success and failure alike, so bad data is decoded and logged only once.
        m_nimWin.flags |= _tagNIMWIN_INFO::kParsed;
    }
    if (destination)
        *destination = m_nimWin;
}

// Adds the displays of the first display setting to the screen list. It needs that list and the
// parsed special-device block, and does nothing once the list holds two displays or more.
void CProjectProperty::ParseDisplayInfo()
{
    CScreenList* screens = CScreenList::GetInstance();
    if (!screens || screens->GetDisplayCount() >= 2)
        return;
    const CEtcDevSetting* setting = GetEtcDevSetting(ETCDEV_DISPLAY, 0);
    if (!setting || !setting->GetBufferData())
        return;
    platform::ByteReader in(setting->GetBufferData(), setting->GetBufferSize());
    in.Seek(kDisplayCountOffset);
    const uint16_t count = in.ReadU16();
    // A count larger than the data ends the loop quietly at a record boundary; a record that
    // breaks off in the middle is logged below, and the displays before it stay.
    for (int i = 0; i < count && in.Ok() && !in.AtEnd(); ++i) {
        _tagDispDevInfo display;
        display.displayId = static_cast<uint8_t>(in.ReadU16());
        in.Skip(2);
        display.flags = in.ReadU32();
        in.Skip(8);
        display.width = in.ReadU32();
        display.height = in.ReadU32();
        display.startScreen = in.ReadU32();
        std::unique_ptr<CDeviceInfo> change;
        std::unique_ptr<CDeviceInfo> number;
        if (display.flags & kDisplayHasDevices) {
            change = TakeDeviceCode(in, 2, false);
            number = TakeDeviceCode(in, 2, false);
        }
        if (!in.Ok()) {
            platform::DebugLog(QStringLiteral("property.dat: display record %1 of %2 runs past the display list")
                                   .arg(i)
                                   .arg(count));
            break;
        }
        if (display.width > kLargestDisplaySide || display.height > kLargestDisplaySide) {
            platform::DebugLog(
                QStringLiteral("property.dat: display %1 of %2 x %3 is larger than any panel's "
                               "display; it is taken as at most %4 x %4")
                    .arg(display.displayId)
                    .arg(display.width)
                    .arg(display.height)
                    .arg(kLargestDisplaySide));
            // Each side is cut on its own, so the proportions may change: 5000 x 1080 becomes 4096
            // x 1080.
            display.width = std::min(display.width, kLargestDisplaySide);
            display.height = std::min(display.height, kLargestDisplaySide);
        }
        // The record only borrows the two devices. The screen list takes them over when it accepts
        // the display, which is why they are released only then; otherwise the unique pointers
        // free them.
        display.screenChangeDev = change.get();
        display.screenNumberDev = number.get();
        SetCurBaseScreen(display.displayId, display.startScreen);
        if (screens->InsertDisplayInfo(&display)) {
            change.release();
            number.release();
        }
    }
}
