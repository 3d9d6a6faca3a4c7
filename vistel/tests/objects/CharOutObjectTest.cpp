/*
 * Drives the text object through a subclass whose Scan stands in for the device acquisition, and
 * through the key input gateway for typed text. A string comes from the panel's own memory, from a
 * scanned block, from the active input adapter or, in a grid cell, from a field pointer. In each
 * case a refresh fetches the text and reports whether a redraw is due, so the tests check that
 * result first and the text after it. The gateway is one shared instance, which is why the fixture
 * resets it after each test.
 */
#include "include/DeviceInfo.h"
#include "tagpool/memory/InternalMemory.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/CharOutObject.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The test plays the acquisition: it fills the registered block as a
// collector does, one whole word for each registered word.
class TestCharObject : public CCharOutObject {
public:
    explicit TestCharObject(uint16_t maxChars = 40, bool hidden = false, bool swap = false, int keypadX = -1,
                            int keypadY = -1)
        : CCharOutObject(nullptr, 1, maxChars, nullptr, swap, hidden, keypadX, keypadY)
    {
        // The touch test depends on this offset: its point (15, 25) lies 15 - 10 = 5 and 25 - 20 =
        // 5 pixels inside the object.
        SetOffset(10, 20);
        m_width = 80;
        m_height = 20;
        SetTrigger(new CDefaultTrigger);
    }
    // Needs a prior InsertDevsToAcqList, since the lock and the block exist through registration;
    // otherwise the assertion leaves this function. Data and status change under one lock, so a
    // reader holding it can't pair new bytes with an old status. Clearing the block first means a
    // short string ends in zeros instead of the tail of the previous scan.
    void Scan(const std::string& bytes, uint8_t status = DEV_STATUS_VALID)
    {
        ASSERT_NE(BlockLock(), nullptr);
        std::lock_guard lock(*BlockLock());
        const size_t words = GetWordCount();
        std::memset(BlockBuffer(), 0, words * 2);
        std::memcpy(BlockBuffer(), bytes.data(), std::min(bytes.size(), words * 2));
        BlockStatus() = status;
    }
};

// The size is in bytes although the access type is words, so an odd count is a legal request that
// has to be rounded up when the words are registered. The tests pass the result straight to
// SetBaseDevice and do not delete it.
CDeviceInfo* PlcWords(uint16_t bytes)
{
    auto* device = new CDeviceInfo;
    device->m_Device.m_nConnection = 0;
    device->m_Device.m_nNetwork = 0;
    device->m_Device.m_nStation = 1;
    device->m_Device.m_nAccessType = DEV_TYPE_WORD;
    device->m_Device.m_nAddress = 100;
    device->m_Device.m_nSize = bytes;
    return device;
}

class CharOutObjectTest : public DeviceMemoryTest {
protected:
    void TearDown() override
    {
        // A test may end with its adapter still attached, as the prefill test does, or with a
        // touched position set. The reset comes before the base teardown so that neither reaches
        // the next test.
        CKeyInputGateway::ResetForTesting();
        DeviceMemoryTest::TearDown();
    }
    // A string in the panel's HW words from word 200 on.
    static CDeviceInfo* HwString(const std::string& text, uint16_t bytes)
    {
        CDeviceInfo* device = HwDevice(200, DEV_TYPE_WORD);
        device->m_Device.m_nSize = bytes;
        std::string padded = text;
        // SetDevData is told to take exactly this many bytes, so the text must fill them: "abc"
        // with 4 bytes gets one closing zero, while "hello" with 6 gets one as well.
        padded.resize(bytes, '\0');
        EXPECT_TRUE(CInternalMemory::GetInstance()->SetDevData(*device, padded.data(), bytes));
        return device;
    }
    // The result tells whether something has to be redrawn. The call also updates the object's
    // text from its source, so GetText is checked after it.
    static bool Refresh(CCharOutObject& object) { return object.MakeDrawRegion(nullptr, false); }
};

// Strings in panel memory are read directly during the refresh, without an acquisition block. The
// table varies length, field width, masking and byte swap one against the other.
TEST_F(CharOutObjectTest, InternalStringsReadWholeAndAreCutToTheField)
{
    struct Case {
        const char* stored;
        uint16_t bytes;
        uint16_t maxChars;
        bool hidden;
        bool swap;
        const char* text;
        const char* shown;
    };
    // Masking affects the shown text alone: "abc" stays readable through GetText while
    // GetShownText gives "***". Swapping exchanges the two bytes of each word, so "badc" becomes
    // "abcd". In the last row the swap works on 100 bytes and the field then keeps 70 characters:
    // the 62 letters and digits, then "badcfehg".
    const Case cases[] = {
        {"abc", 4, 40, true, false, "abc", "***"},
        {"hello", 6, 40, false, false, "hello", "hello"},
        {"abcdefghij", 10, 3, false, false, "abc", "abc"},
        {"badc", 4, 40, false, true, "abcd", "abcd"},
        {"", 4, 40, true, false, "", ""},
        // Around the size a read takes on the stack (64 bytes with the two
        // that end the text) and past it.
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 62, 80, false, false,
         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-", 64, 80, false, false,
         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-",
         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-"},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL", 100,
         70, false, true, "badcfehgjilknmporqtsvuxwzyBADCFEHGJILKNMPORQTSVUXWZY1032547698badcfehg",
         "badcfehgjilknmporqtsvuxwzyBADCFEHGJILKNMPORQTSVUXWZY1032547698badcfehg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TestCharObject object(c.maxChars, c.hidden, c.swap);
        object.SetBaseDevice(HwString(c.stored, c.bytes));
        object.InsertDevsToAcqList();
        EXPECT_EQ(object.GetWordCount(), 1);
        // No block is reserved, and the word count stays 1 even for the 100-byte string, because
        // its length plays no part in registration here.
        EXPECT_EQ(object.GetBlockBytes(), 0u);
        object.Open();
        EXPECT_TRUE(Refresh(object));
        EXPECT_EQ(object.GetText(), QString::fromLatin1(c.text));
        EXPECT_EQ(object.GetShownText(), QString::fromLatin1(c.shown));
        // Nothing changed since the last refresh, so a second one must not ask for a redraw.
        EXPECT_FALSE(Refresh(object));
    }
}

// Bytes are rounded up to whole words: 7 bytes give (7 + 1) / 2 = 4 words and a block of 8 bytes,
// of which the last stays zero after the scan.
TEST_F(CharOutObjectTest, APlcStringRegistersWholeWordsAndReadsThemInsideItsBlock)
{
    struct Case {
        uint16_t bytes;
        uint16_t words;
        const char* scanned;
    };
    // Under ASan an odd size proves the block holds every word the
    // acquisition writes and the read takes.
    const Case cases[] = {{10, 5, "abcdefghij"}, {7, 4, "abcdefg"}, {1, 1, "a"}, {2, 1, "ab"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TestCharObject object;
        object.SetBaseDevice(PlcWords(c.bytes));
        object.InsertDevsToAcqList();
        EXPECT_EQ(object.GetWordCount(), c.words);
        EXPECT_EQ(object.GetBlockBytes(), size_t(c.words) * 2);
        // The registered device describes a single word of 2 bytes; the string's length lives on
        // in the word count.
        EXPECT_EQ(object.GetDevice(0)->m_Device.m_nSize, 2);
        // A second registration changes nothing.
        object.InsertDevsToAcqList();
        EXPECT_EQ(object.GetWordCount(), c.words);
        // Scanning before Open works because the block comes from registration, not from opening.
        object.Scan(c.scanned);
        object.Open();
        EXPECT_TRUE(Refresh(object));
        EXPECT_EQ(object.GetText(), QString::fromLatin1(c.scanned));
        object.RemoveDevsFromAcqList();
        EXPECT_EQ(object.GetBlockBytes(), 0u);
    }
}

TEST_F(CharOutObjectTest, AReadFailureAfterAGoodReadClearsTheTextOnce)
{
    TestCharObject object;
    object.SetBaseDevice(PlcWords(6));
    object.InsertDevsToAcqList();
    object.Open();
    // This uses up the redraw that a first refresh asks for. Without it, the next check could not
    // show that missing data alone causes no redraw.
    Refresh(object);  // the object comes into view
    EXPECT_FALSE(Refresh(object)) << "nothing scanned yet";
    EXPECT_FALSE(object.HasData());
    object.Scan("pump");
    EXPECT_TRUE(Refresh(object));
    EXPECT_EQ(object.GetText(), QStringLiteral("pump"));
    EXPECT_TRUE(object.IsValid());
    // The error must remove the old text with one redraw; the refresh after that returns false
    // because the field is already empty.
    object.Scan("", DEV_STATUS_ERROR);
    EXPECT_TRUE(Refresh(object));
    EXPECT_TRUE(object.GetText().isEmpty());
    EXPECT_FALSE(object.IsValid());
    EXPECT_FALSE(Refresh(object));
    object.Scan("pump");
    EXPECT_TRUE(Refresh(object)) << "the same text after a failure is shown again";
}

// The monitor has no device and is not opened; its text comes from whichever adapter the gateway
// holds. The adapters are locals, attached without being given to the object.
TEST_F(CharOutObjectTest, AnInputMonitorShowsTheActiveAdaptersTextAndNothingWithoutOne)
{
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    TestCharObject monitor;
    monitor.SetSourceKind(CHAR_SOURCE_INPUT);
    CInputASCIIAdapter plain(8, false, nullptr);
    CInputASCIIAdapter hidden(8, true, nullptr);
    Refresh(monitor);
    EXPECT_FALSE(Refresh(monitor));
    EXPECT_TRUE(monitor.GetText().isEmpty());

    ASSERT_TRUE(gateway->AttachAdapter(&plain, 0, false));
    plain.SetText(QStringLiteral("ab"));
    EXPECT_TRUE(Refresh(monitor));
    EXPECT_EQ(monitor.GetText(), QStringLiteral("ab"));
    EXPECT_FALSE(Refresh(monitor));

    // Attaching a second adapter without detaching the first replaces it, and the monitor must
    // follow at the next refresh.
    ASSERT_TRUE(gateway->AttachAdapter(&hidden, 0, false));
    hidden.SetText(QStringLiteral("secret"));
    EXPECT_TRUE(Refresh(monitor));
    // For a monitor even GetText is masked, with one star for each of the six characters, unlike a
    // hidden device string, whose GetText keeps the plain text.
    EXPECT_EQ(monitor.GetText(), QStringLiteral("******"));
    EXPECT_FALSE(Refresh(monitor));

    gateway->DetachAdapter();
    EXPECT_TRUE(Refresh(monitor));
    EXPECT_TRUE(monitor.GetText().isEmpty());
}

// The object switches from its device text to the edit buffer while its own adapter is attached,
// and back afterwards. The string is in panel memory, so no registration is needed before Open.
TEST_F(CharOutObjectTest, WhileItsAdapterIsActiveTheObjectShowsTheTypedText)
{
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    TestCharObject object;
    object.SetBaseDevice(HwString("old", 4));
    auto* adapter = new CInputASCIIAdapter(4, false, nullptr);
    object.SetInputAdapter(adapter);
    object.Open();
    Refresh(object);
    EXPECT_EQ(object.GetText(), QStringLiteral("old"));

    ASSERT_TRUE(gateway->AttachAdapter(adapter, 0, false));
    EXPECT_TRUE(Refresh(object));
    EXPECT_TRUE(object.GetText().isEmpty()) << "a new edit starts empty";
    EXPECT_TRUE(object.IsEditingShown());
    adapter->SetText(QStringLiteral("new"));
    EXPECT_TRUE(Refresh(object));
    EXPECT_EQ(object.GetText(), QStringLiteral("new"));

    // The typed "new" was not written to the device by detaching, so the stored text "old"
    // returns.
    gateway->DetachAdapter();
    EXPECT_TRUE(Refresh(object));
    EXPECT_EQ(object.GetText(), QStringLiteral("old"));
    EXPECT_FALSE(object.IsEditingShown());
}

TEST_F(CharOutObjectTest, APrefilledEditStartsFromTheDeviceText)
{
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    TestCharObject object;
    object.SetBaseDevice(HwString("abc", 4));
    auto* adapter = new CInputASCIIAdapter(4, false, nullptr);
    adapter->SetPrefillValue(true);
    object.SetInputAdapter(adapter);
    object.Open();
    // Attaching comes before the first refresh, so by the end of that single pass the device text
    // must have been read and also placed in the edit buffer.
    ASSERT_TRUE(gateway->AttachAdapter(adapter, 0, false));
    EXPECT_TRUE(Refresh(object));
    EXPECT_TRUE(adapter->IsEditStarted());
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("abc"));
    EXPECT_EQ(object.GetText(), QStringLiteral("abc"));
}

TEST_F(CharOutObjectTest, TouchTakesTheActionOnlyWhenNoObjectAboveOfferedOne)
{
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    struct Case {
        int keypadX;
        int keypadY;
        bool actionAbove;
        uint32_t answer;
        QPoint keypad;  // where the gateway places the keypad
    };
    // The touch lands 5 pixels into the object, at (300, 250) on the display.
    const Case cases[] = {{-1, 100, false, CGraphic::kStopSearch, QPoint(295, 245)},
                          {5, 6, false, CGraphic::kStopSearch, QPoint(5, 6)},
                          {-1, -1, true, 0, QPoint(300, 250)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keypadX);
        TestCharObject object(8, false, false, c.keypadX, c.keypadY);
        object.SetAction(new RecordingAction);
        object.SetInputAdapter(new CInputASCIIAdapter(8, false, nullptr));
        object.MakeDrawRegion(nullptr, false);
        gateway->SetTouchedPosition(0, 300, 250);
        RecordingAction above;
        std::vector<CObjectAction*> actions;
        if (c.actionAbove)
            actions.push_back(&above);
        bool hit = false;
        EXPECT_EQ(object.FindAction(QPoint(15, 25), &hit, actions, nullptr, nullptr), c.answer);
        // One action in both situations: the object's own when the list was empty, otherwise the
        // one offered above, with nothing added to it.
        EXPECT_EQ(actions.size(), 1u);
        EXPECT_EQ(hit, !c.actionAbove);
        QPoint placed;
        gateway->GetTouchedPosition(placed.rx(), placed.ry());
        EXPECT_EQ(placed, c.keypad);
    }
}

// A cell gets its text through a pointer set from outside. Without one it must stay empty and keep
// its input adapter locked.
TEST_F(CharOutObjectTest, AGridCellWithoutATextFieldShowsNothingAndRefusesInput)
{
    CCharOutObjForGrid cell(nullptr, 1, 30, false, false, -1, -1);
    cell.SetTrigger(new CDefaultTrigger);
    auto* adapter = new CInputASCIIAdapterForGrid(30, false);
    cell.SetInputAdapter(adapter);
    cell.Open();
    cell.MakeDrawRegion(nullptr, false);
    EXPECT_FALSE(cell.MakeDrawRegion(nullptr, false));
    EXPECT_TRUE(cell.GetText().isEmpty());
    EXPECT_TRUE(adapter->IsInputLocked(false));

    // The zeroed array ends the string: 37 characters are copied into 40 places. The cell shows
    // the first 30, its maximum.
    char16_t field[40] = {};
    const std::u16string stored = u"a field longer than thirty characters";
    std::copy(stored.begin(), stored.end(), field);
    char16_t* pointer = field;
    uint8_t data[sizeof pointer];
    // The data passed to the cell is the pointer's own bytes, not the characters, so the array has
    // to stay alive while the cell can read it.
    std::memcpy(data, &pointer, sizeof pointer);
    cell.SetObjectData(CCharOutObjForGrid::kCellData, CCharOutObjForGrid::kCellField, data);
    EXPECT_FALSE(adapter->IsInputLocked(false));
    EXPECT_TRUE(cell.MakeDrawRegion(nullptr, false));
    EXPECT_EQ(cell.GetText(), QString::fromStdU16String(stored.substr(0, 30)));

    // Taking the field away must lock the input again and clear the text that was shown.
    pointer = nullptr;
    std::memcpy(data, &pointer, sizeof pointer);
    cell.SetObjectData(CCharOutObjForGrid::kCellData, CCharOutObjForGrid::kCellField, data);
    EXPECT_TRUE(adapter->IsInputLocked(false));
    EXPECT_TRUE(cell.MakeDrawRegion(nullptr, false));
    EXPECT_TRUE(cell.GetText().isEmpty());

    // The four 16-bit values are x, y, width and height, in that order.
    const int16_t rect[4] = {5, 6, 70, 18};
    cell.SetObjectData(CCharOutObjForGrid::kCellData, CCharOutObjForGrid::kCellRect,
                       reinterpret_cast<const uint8_t*>(rect));
    EXPECT_EQ(cell.GetRect(), QRect(5, 6, 70, 18));
}

}  // namespace
