/*
 * Checks CEngineEnvSettings through its public calls and through the bytes it keeps. A settings
 * object holds a 300-byte record that is filled from one file in the mirrored flash disk; typed
 * setters and numbered items then change fields at fixed offsets, which the tests compare byte by
 * byte. The display flags, the current model and the model map are static, so they outlive a
 * settings object and the fixture resets them before and after a test. Model look-ups also depend
 * on whether a hardware wrapper exists, so tests that want one start it before the first look-up.
 * The device code decoders at the end need none of this state.
 */
#include "kernit/system/EngineEnvSettings.h"

#include "kernit/system/HWWrap.h"
#include "kernit/tests/MirrorFixture.h"
#include "platform/ByteReader.h"
#include "platform/Folders.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

class EngineEnvSettingsTest : public MirrorTest {
protected:
    void SetUp() override
    {
        // The base goes first because the folder made below belongs to the mirrored device tree
        // that it prepares.
        MirrorTest::SetUp();
        CEngineEnvSettings::ResetForTesting();
        MakeFolder(QStringLiteral("/FlashDisk/PLCDrvs"));
    }
    void TearDown() override
    {
        // The wrapper, the program folder and the settings' statics are process-wide. A wrapper
        // left over from one test would break those that expect none, such as the one where the
        // model code stays 4.
        CHWWrap::ResetForTesting();
        platform::SetProgramDirForTesting({});
        CEngineEnvSettings::ResetForTesting();
        MirrorTest::TearDown();
    }

    // The wrapper of a PC without the hardware library: model code 0x2001.
    void StartWrapperWithoutLibrary()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the callers
        // check the pointers they get afterwards.
        ASSERT_TRUE(m_emptyProgramDir.isValid());
        // The empty folder must be in place before the first Instance(), because the wrapper looks
        // for its library in the program folder when it is made.
        platform::SetProgramDirForTesting(m_emptyProgramDir.path());
        ASSERT_NE(CHWWrap::Instance(), nullptr);
    }

    // Gives the raw bytes on disk, or an empty array when the file cannot be opened, so a missing
    // file shows up as a wrong size.
    QByteArray SettingsFile() const
    {
        QFile file(Local(QStringLiteral("/FlashDisk/hmipc_conn.inf")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Lives as long as the test object, so the folder is still there when TearDown turns the
    // program folder away from it.
    QTemporaryDir m_emptyProgramDir;
};

// Builds the bytes of a UTF-16 file without a byte order mark, in the machine's own byte order.
// Two bytes per unit are taken and the terminator is left out; the array copies them, so the local
// string may go.
QByteArray Utf16Ini(const char* text)
{
    const QString wide = QString::fromLatin1(text);
    return QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
}

}  // namespace

TEST_F(EngineEnvSettingsTest, MissingFileIsCreatedWithTheDefaultRecord)
{
    CEngineEnvSettings settings;
    // A return of 1 covers both cases, a file that was read and one that had to be created.
    ASSERT_EQ(settings.ReadDataFromFile(), 1);
    const QByteArray file = SettingsFile();
    ASSERT_EQ(file.size(), 300);
    // The record in memory and the new file must agree byte for byte, so the offsets checked below
    // hold for both.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(settings.Record().data()), 300), file);

    // Reads the head of the record in sequence: port at 0, baud rate at 2, a word at 6 and a byte
    // at 8. The numbers are little-endian and packed without padding, so the baud rate starts at
    // the unaligned offset 2.
    platform::ByteReader in(file.constData(), size_t(file.size()));
    EXPECT_EQ(in.ReadU16(), 2144);
    EXPECT_EQ(in.ReadU32(), 115200u);
    EXPECT_EQ(in.ReadU16(), 37119);
    EXPECT_EQ(in.ReadU8(), 1);
    // Skips byte 9, which is the field of item 31.
    in.Seek(10);
    EXPECT_EQ(in.Take(6).size(), 6u);
    EXPECT_EQ(file.mid(10, 6), QByteArray("\x04\x03\x02\x01\x08\x07", 6));
    // Addresses are stored with the first part in front, unlike the little-endian numbers: C0 A8
    // 00 02 is 192.168.0.2. The address, the gateway and the mask follow one another at 16, 20 and
    // 24.
    EXPECT_EQ(file.mid(16, 12), QByteArray("\xC0\xA8\x00\x02\xC0\xA8\x00\x01\xFF\xFF\xFF\x00", 12));
    in.Seek(165);
    // Five letters and the terminator make six UTF-16 units, which fill the 12 bytes of item 4
    // exactly.
    EXPECT_EQ(in.ReadUtf16(6), QString(QStringLiteral("l.eng") + QChar(0)));
    EXPECT_EQ(file.mid(148, 13), QByteArray("\x08\x08\x01\x00\x08\x00\x02\x05\x00\x00\x00\x00\x00", 13));
    // The second adapter's block: address at 185, gateway at 189, mask at 193, four zero bytes at
    // 197 and the MAC address at 201.
    EXPECT_EQ(file.mid(185, 22),
              QByteArray("\xC0\xA8\x01\x02\xC0\xA8\x01\x01\xFF\xFF\xFF\x00\x00\x00\x00\x00\x14\x13\x12\x11\x18\x17", 22));
    EXPECT_EQ(uint8_t(file[213]), 1);
    // 214 and 86 make 300, so the rest of the record must be zero right to its end.
    EXPECT_EQ(file.mid(214), QByteArray(86, '\0'));

    EXPECT_EQ(settings.GetTCPIPPort(), 2144);
    EXPECT_EQ(settings.GetBaudrate(), 115200u);
    EXPECT_EQ(settings.GetKeepAliveVal(), 1000u);
    EXPECT_EQ(settings.GetIP(), QStringLiteral("192.168.0.2"));
    EXPECT_EQ(settings.GetSubnetMaskEx(1), QStringLiteral("255.255.255.0"));
    EXPECT_TRUE(CEngineEnvSettings::t_bEnableCursor);
    // The flags are static and were set by the read above; the bar is on by default while the byte
    // that moves it is 0.
    EXPECT_TRUE(CEngineEnvSettings::tIsEnableBar());
    EXPECT_FALSE(CEngineEnvSettings::tIsEnableFvr());
}

TEST_F(EngineEnvSettingsTest, ExistingFilesAreReadUpToTheRecordSize)
{
    // A short file fills only its own bytes; the flags follow bytes 137 and 153.
    QByteArray shortFile(160, '\0');
    shortFile[0] = 0x50;
    shortFile[137] = 1;
    shortFile[153] = 1;
    MakeFile(QStringLiteral("/FlashDisk/hmipc_conn.inf"), shortFile);
    CEngineEnvSettings settings;
    // Both values are set before the read to show what a short file replaces. The baud rate lies
    // at 2 to 5, inside the 160 bytes, and becomes 0; the second address starts at 185, beyond
    // them, and survives.
    settings.SetBaudrate(0x11223344);
    settings.SetIPEx(1, 0x01020304);
    ASSERT_EQ(settings.ReadDataFromFile(), 1);
    EXPECT_EQ(settings.GetTCPIPPort(), 0x50);
    EXPECT_EQ(settings.GetBaudrate(), 0u);
    EXPECT_EQ(settings.GetIP(1), QStringLiteral("1.2.3.4"));
    // The two flags take their bytes in opposite senses: a 1 in byte 137 turns the bar off, a 1 in
    // byte 153 turns the other one on.
    EXPECT_FALSE(CEngineEnvSettings::tIsEnableBar());
    EXPECT_TRUE(CEngineEnvSettings::tIsEnableFvr());
    EXPECT_EQ(SettingsFile().size(), 160);  // read, never written back

    // A longer file gives its first 300 bytes only.
    QByteArray longFile(400, '\x7F');
    MakeFile(QStringLiteral("/FlashDisk/hmipc_conn.inf"), longFile);
    CEngineEnvSettings other;
    ASSERT_EQ(other.ReadDataFromFile(), 1);
    // Index 299 is the last byte of the record, so the file filled it completely and the other 100
    // bytes were dropped.
    EXPECT_EQ(other.Record()[299], 0x7F);
    EXPECT_EQ(other.SaveToFile(), 0);
}

TEST_F(EngineEnvSettingsTest, UnreadableFileLeavesTheRecordZero)
{
    MakeFolder(QStringLiteral("/FlashDisk/hmipc_conn.inf"));  // a folder where the file belongs
    CEngineEnvSettings settings;
    // Only a missing file is replaced by the defaults. Something that exists but cannot be read
    // gives 0, and the default record must not appear in its place.
    EXPECT_EQ(settings.ReadDataFromFile(), 0);
    for (uint8_t byte : settings.Record())
        ASSERT_EQ(byte, 0);
}

TEST_F(EngineEnvSettingsTest, NumberedItemsCopyTheirWidth)
{
    CEngineEnvSettings settings;
    ASSERT_EQ(settings.ReadDataFromFile(), 1);

    // Unknown codes and short buffers touch nothing.
    for (uint32_t code : {0u, 41u, 1000u}) {
        uint8_t buffer[16];
        // The pattern shows whether a refused read wrote into the caller's buffer. Code 41 is the
        // first one past the highest item, 40.
        std::memset(buffer, 0xAA, sizeof buffer);
        EXPECT_FALSE(settings.GetEtcSettings(code, buffer, sizeof buffer)) << code;
        EXPECT_FALSE(settings.SetEtcSettings(code, buffer, sizeof buffer)) << code;
        EXPECT_EQ(buffer[0], 0xAA) << code;
    }
    uint8_t small[4] = {};
    // Item 4 is 12 bytes wide, so a 4-byte buffer is refused as a whole instead of being filled in
    // part.
    EXPECT_FALSE(settings.GetEtcSettings(4, small, sizeof small));

    // The offsets do not follow the codes: item 4 lies at 165, behind item 12 at 148. The table
    // leaves out items whose reading differs from what was stored, which have their own test.
    const struct {
        uint32_t code;
        size_t width;
        size_t offset;
    } items[] = {{1, 1, 135},  {4, 12, 165}, {11, 4, 144},  {12, 1, 148}, {24, 1, 160}, {25, 2, 161},
                 {28, 1, 8},   {29, 2, 6},   {30, 4, 29},   {31, 1, 9},   {33, 2, 178}, {36, 1, 184},
                 {38, 4, 208}, {39, 1, 212}, {40, 1, 213}};
    for (const auto& item : items) {
        EXPECT_EQ(CEngineEnvSettings::EtcItemWidth(item.code), item.width) << item.code;
        uint8_t value[12];
        // Rising values make a shifted or reversed copy visible; item 4, for example, gets 0x30 to
        // 0x3B.
        for (size_t i = 0; i < sizeof value; ++i)
            value[i] = uint8_t(0x30 + i);
        // Item 40 is the exception: its setter answers false, yet the byte is stored and reads
        // back like the others.
        EXPECT_EQ(settings.SetEtcSettings(item.code, value, item.width), item.code != 40) << item.code;
        for (size_t i = 0; i < item.width; ++i)
            EXPECT_EQ(settings.Record()[item.offset + i], value[i]) << item.code;
        uint8_t back[12] = {};
        EXPECT_TRUE(settings.GetEtcSettings(item.code, back, item.width)) << item.code;
        EXPECT_EQ(std::memcmp(back, value, item.width), 0) << item.code;
    }
}

TEST_F(EngineEnvSettingsTest, ItemsWithFixedOrRepairedReadings)
{
    CEngineEnvSettings settings;
    ASSERT_EQ(settings.ReadDataFromFile(), 1);

    // Item 5 always reads 3; a stored 0 of item 9 or 34 reads (and stays) 3 or 2148.
    uint8_t byte = 9;
    // The written 9 does reach byte 138; only the reading is fixed, so the record and the item's
    // answer differ.
    ASSERT_TRUE(settings.SetEtcSettings(5, &byte, 1));
    EXPECT_EQ(settings.Record()[138], 9);
    ASSERT_TRUE(settings.GetEtcSettings(5, &byte, 1));
    EXPECT_EQ(byte, 3);

    byte = 0;
    ASSERT_TRUE(settings.SetEtcSettings(9, &byte, 1));
    ASSERT_TRUE(settings.GetEtcSettings(9, &byte, 1));
    EXPECT_EQ(byte, 3);
    // Reading has a side effect here: the getter writes the replacement into the record, so a
    // later save would store 3 and not 0.
    EXPECT_EQ(settings.Record()[142], 3);

    uint16_t word = 0;
    ASSERT_TRUE(settings.SetEtcSettings(34, &word, 2));
    ASSERT_TRUE(settings.GetEtcSettings(34, &word, 2));
    EXPECT_EQ(word, 2148);
    // The word is little-endian: 2148 is 0x0864, so byte 180 holds 0x64 and byte 181 holds 0x08.
    EXPECT_EQ(settings.Record()[180] | settings.Record()[181] << 8, 2148);

    // Items 2, 3 and 17 also move the display flags.
    byte = 1;
    ASSERT_TRUE(settings.SetEtcSettings(2, &byte, 1));
    ASSERT_TRUE(settings.SetEtcSettings(3, &byte, 1));
    ASSERT_TRUE(settings.SetEtcSettings(17, &byte, 1));
    // The member and the function of almost the same name are opposites after item 2 is set to 1:
    // the member is false and the function answers true. One cannot stand in for the other.
    EXPECT_FALSE(CEngineEnvSettings::t_bEnableCursor);
    EXPECT_TRUE(CEngineEnvSettings::tIsEnableCursor());
    EXPECT_FALSE(CEngineEnvSettings::tIsEnableBar());
    EXPECT_TRUE(CEngineEnvSettings::tIsEnableFvr());
}

TEST_F(EngineEnvSettingsTest, AddressesAliasAndMacAddresses)
{
    CEngineEnvSettings settings;
    settings.SetIPEx(1, 0x0A000102);
    settings.SetGateway(0xC0A80A01);
    settings.SetDNSEx(0, 0x08080404);
    EXPECT_EQ(settings.GetIP(1), QStringLiteral("10.0.1.2"));
    EXPECT_EQ(settings.GetGateway(), QStringLiteral("192.168.10.1"));
    EXPECT_EQ(settings.GetDNSEx(0), QStringLiteral("8.8.4.4"));
    EXPECT_EQ(settings.Record()[185], 10);
    EXPECT_EQ(settings.Record()[147], 4);

    settings.SetHMIAlias(QStringLiteral("Line 3"));
    EXPECT_EQ(settings.GetHMIAlias(), QStringLiteral("Line 3"));
    // Sixty characters are cut to fifty without an error, so callers cannot tell from the call
    // that text was lost.
    settings.SetHMIAlias(QString(60, QLatin1Char('x')));
    EXPECT_EQ(settings.GetHMIAlias(), QString(50, QLatin1Char('x')));
    EXPECT_EQ(settings.Record()[133], 0);  // the field ends where it should

    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    settings.SetMacAddressEx(1, mac);
    uint8_t back[6] = {};
    settings.GetMacAddrEx(1, back);
    EXPECT_EQ(std::memcmp(back, mac, 6), 0);
    EXPECT_EQ(settings.Record()[201], 1);
    // Null pointers must be accepted in both directions; the test passes if these calls return.
    settings.GetMacAddr(nullptr);
    settings.SetMacAddress(nullptr);
}

TEST_F(EngineEnvSettingsTest, CurrentModelOfThePcIsTheTablesLastRow)
{
    StartWrapperWithoutLibrary();
    const _HMI_SPEC* spec = CEngineEnvSettings::tGetHMISpec();
    ASSERT_NE(spec, nullptr);
    // The answer is a pointer to the shared static object and not a copy, so a reset or a new
    // look-up changes what its holder sees.
    EXPECT_EQ(spec, &CEngineEnvSettings::m_spec);
    // 0x2001 matches no row: the last line read stands.
    EXPECT_EQ(spec->ID, 4097);
    EXPECT_EQ(spec->Series, 5);
    EXPECT_EQ(spec->ShMemSize, 128u);
    EXPECT_EQ(spec->Enet, 1);
    EXPECT_EQ(spec->USBCount, 4);
    EXPECT_EQ(spec->CFCount, 0);
    EXPECT_EQ(spec->SDCount, 0);
    EXPECT_EQ(spec->flags, 0);
    EXPECT_EQ(spec->HKDeviceSize, 1024u);
    EXPECT_EQ(spec->SRAMSizeRcp, 124u);
    EXPECT_EQ(spec->DDBCache, 1024u);
    EXPECT_EQ(spec->Rs485, QStringLiteral("3*"));
}

TEST_F(EngineEnvSettingsTest, WithoutAWrapperTheModelCodeStaysFour)
{
    // No wrapper was started, so there is no hardware code to look up and the row for 4 is used.
    // Its values differ from those of the PC's row, for example 32 against 128 for ShMemSize.
    const _HMI_SPEC* spec = CEngineEnvSettings::tGetHMISpec();
    EXPECT_EQ(spec->ID, 4);
    EXPECT_EQ(spec->Series, 1);
    EXPECT_EQ(spec->SRAMSize, 512u);
    EXPECT_EQ(spec->ShMemSize, 32u);
    EXPECT_EQ(spec->CFCount, 1);
}

TEST_F(EngineEnvSettingsTest, ModelMapByID)
{
    StartWrapperWithoutLibrary();
    // The look-up by ID goes through a map of the model rows and gives a pointer to the entry.
    const _HMI_SPEC* tta = CEngineEnvSettings::tGetHMISpec(257);
    ASSERT_NE(tta, nullptr);
    EXPECT_EQ(tta->Series, 2);
    EXPECT_EQ(tta->flags, HMISPEC_PIR | HMISPEC_RS2325VVCC | HMISPEC_USERLOG);
    EXPECT_EQ(tta->HKDeviceSize, 0u);  // the map leaves the memory sizes out
    EXPECT_EQ(tta->SRAMSize, 1024u);

    const _HMI_SPEC* enim = CEngineEnvSettings::tGetHMISpec(513);
    ASSERT_NE(enim, nullptr);
    EXPECT_EQ(enim->flags & HMISPEC_USERLOG, 0);
    EXPECT_EQ(enim->Rs485, QStringLiteral("1*;3*"));
    // An unknown ID gives null here, whereas the look-up without an argument falls back to the
    // last row.
    EXPECT_EQ(CEngineEnvSettings::tGetHMISpec(9), nullptr);
    EXPECT_EQ(CEngineEnvSettings::m_mapHMISpec.size(), 27u);

    // The hardware's code is not in the map, so the current model waits for
    // its own look-up.
    EXPECT_EQ(CEngineEnvSettings::m_spec.ID, 0);
    // This call fills m_spec, so the check for 0 above has to come before it.
    EXPECT_EQ(CEngineEnvSettings::tGetHMISpec()->ID, 4097);
}

TEST_F(EngineEnvSettingsTest, DriverIDsStopAtTheFirstEmptyValue)
{
    // The values are hexadecimal, with or without 0x, and blanks and a note after a semicolon are
    // dropped: "0x10 ; note" gives 16. Driver2 has no DriverID, so the walk ends there and
    // Driver3's 77 is never stored.
    MakeFile(QStringLiteral("/FlashDisk/PLCDrvs/PLCDrvs.inf"),
             Utf16Ini("[Driver0]\nDriverID=1A2b\n[Driver1]\nDriverID = 0x10 ; note\n[Driver2]\nName=x\n"
                      "[Driver3]\nDriverID=77\n"));
    std::array<uint32_t, 16> ids{};
    CEngineEnvSettings::tGetPLDDrvIDs(ids);
    EXPECT_EQ(ids[0], 0x1A2Bu);
    EXPECT_EQ(ids[1], 0x10u);
    EXPECT_EQ(ids[2], 0u);
    EXPECT_EQ(ids[3], 0u);

    // A value that does not parse keeps the caller's entry; a short array is not overrun.
    MakeFile(QStringLiteral("/FlashDisk/PLCDrvs/PLCDrvs.inf"),
             Utf16Ini("[Driver0]\nDriverID=zz\n[Driver1]\nDriverID=5\n"));
    // One entry against two drivers: "zz" leaves the 99, and the second driver's 5 has no place to
    // go.
    std::array<uint32_t, 1> one{99};
    CEngineEnvSettings::tGetPLDDrvIDs(one);
    EXPECT_EQ(one[0], 99u);
}

TEST_F(EngineEnvSettingsTest, FixedAnswersOfThePc)
{
    uint32_t type = 0;
    QString name;
    CEngineEnvSettings::GetModelNameInfo(type, name);
    EXPECT_EQ(type, 259u);
    EXPECT_EQ(name, QStringLiteral("Unknown Model"));
    EXPECT_EQ(CEngineEnvSettings::GetOSVersion(), 100);

    CEngineEnvSettings settings;
    // The fixture removed any earlier wrapper and this test starts none, which these two answers
    // rely on.
    EXPECT_EQ(settings.SyncEthRegistryToFile(), 0);  // no wrapper
    EXPECT_FALSE(settings.SyncEthFileToRegistry());

    // Closing a message box: no window layer means no such window.
    EXPECT_TRUE(CEngineEnvSettings::tCloseMessagebox(QStringLiteral("Warning"), 1));
    QString closed;
    // Once a closer is set, its answer is handed on, so its false replaces the true from before.
    // The joined text "Warning2" proves that both the title and the result reach it.
    CEngineEnvSettings::SetMessageBoxCloser([&](const QString& title, int result) {
        closed = title + QString::number(result);
        return false;
    });
    EXPECT_FALSE(CEngineEnvSettings::tCloseMessagebox(QStringLiteral("Warning"), 2));
    EXPECT_EQ(closed, QStringLiteral("Warning2"));
}

TEST(EngineEnvDeviceCode, DecodersAreBoundsChecked)
{
    // Eight fixed bytes and one length byte. The first four are the address in little-endian
    // order, so 43 06 00 01 gives 0x01000643.
    const uint8_t code[] = {0x43, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x04};
    // A size of 255 means that the length follows the code: 9 bytes are used and the size is 4.
    // With only 8 bytes available that case is refused and nothing is used. Other sizes are taken
    // from the caller and use 8 bytes; -1 becomes 65535 in the 16-bit field.
    const struct {
        size_t available;
        int size;
        uint32_t used;
        uint16_t deviceSize;
    } cases[] = {{9, 1, 8, 1}, {8, 1, 8, 1}, {9, 255, 9, 4}, {8, 255, 0, 255}, {7, 1, 0, 255}, {9, -1, 8, 65535}};
    for (const auto& c : cases) {
        CDeviceInfo info;
        // A value the decoder would not produce itself, so the check below can tell an untouched
        // key from a cleared one.
        info.m_Device.m_nKey = 7;
        EXPECT_EQ(CEngineEnvSettings::tMakeDeviceInfo(&info, code, c.available, c.size), c.used) << c.available;
        EXPECT_EQ(info.m_Device.m_nSize, c.deviceSize) << c.available;
        EXPECT_EQ(info.m_Device.m_nKey, 7u);  // the decoder never makes the key
        if (c.used) {
            EXPECT_EQ(info.m_bInternal, 1);
            EXPECT_EQ(info.m_Device.m_nAddress, 0x01000643u);
            EXPECT_EQ(info.m_Device.m_nAccessType, DEV_TYPE_BIT);
        } else {
            EXPECT_EQ(info.m_Device.m_nAddress, 0xFFFFFFFFu);
        }

        // A pointer that must never be followed: the decoder has to overwrite it, with a new
        // object on success and with null on failure.
        CDeviceInfo* made = reinterpret_cast<CDeviceInfo*>(uintptr_t(1));
        EXPECT_EQ(CEngineEnvSettings::tMakeDeviceInfo(&made, code, c.available, c.size), c.used);
        EXPECT_EQ(made != nullptr, c.used != 0);
        if (made) {
            // A device made by the decoder starts with key 0, while the form that fills the
            // caller's object keeps the key found there.
            EXPECT_EQ(made->m_Device.m_nKey, 0u);
            EXPECT_EQ(made->m_nReserved, 0);
            EXPECT_EQ(made->m_Device.m_nSize, c.deviceSize);
        }
        // The made object belongs to the caller; after a refused code this deletes null, which
        // does nothing.
        delete made;
    }

    // The forms without a length take the code's own length.
    CDeviceInfo info;
    EXPECT_EQ(CEngineEnvSettings::tMakeDeviceInfo(&info, code, 255), 9u);
    const uint8_t word[] = {0x64, 0x00, 0x00, 0x0A, 0x01, 0x00, 0x02, 0x81};
    CDeviceInfo* made = nullptr;
    EXPECT_EQ(CEngineEnvSettings::tMakeDeviceInfo(&made, word, 2), 8u);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_Device.m_nAccessType, DEV_TYPE_WORD);
    // Decoding leaves the key at 0, so it must be made explicitly before use. Its low 32 bits are
    // the address 0x0A000064 from the first four bytes of the code.
    made->m_Device.MakeDeviceKey();
    EXPECT_EQ(made->m_Device.m_nKey, 0x110200020A000064ull);
    delete made;
}
