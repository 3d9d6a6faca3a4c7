/*
 * Checks the records, providers and viewers behind a screen's data grids, from one stored value up
 * to a whole grid. A provider owns a page of records and a refresh moves values into them, either
 * straight from panel memory or from a buffer that the acquisition fills. Each record then tells
 * whether it holds a valid value and whether it must be redrawn. The fixtures replace the
 * collector, so the tests can play the acquisition's part and write values and status themselves.
 * The viewer tests use a logging source that can vanish or be cleared between two refreshes.
 */
#include "kernit/tests/ProjectFixture.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/memory/InternalMemory.h"
#include "vistel/actions/ActionTrigger.h"
#include "tagpool/tests/FakeDataCollector.h"
#include "tagpool/tests/TagpoolFixture.h"
#include "vistel/grids/DataGridDataList.h"
#include "vistel/grids/DataGridLoggingViewer.h"
#include "vistel/grids/DeviceProviders.h"
#include "vistel/tests/grids/GridFixture.h"

#include <cmath>
#include <limits>
#include <map>

using namespace gridtest;

namespace {

// ---------------------------------------------------------------- records

TEST(DataListRecordTest, FilledAndUpdatedFollowTheValuesAndTheirStatus)
{
    // The steps run against one record, so each expectation depends on the rows above it. For
    // example, 9 arrives with status 0 after a valid 6: the record turns empty, which counts as an
    // update, but still holds 6.
    struct Step {
        uint16_t value;
        uint8_t valid;
        bool filled, updated;
        uint16_t held;
    };
    const Step steps[] = {
        {5, 1, true, true, 5},    // the first valid value
        {5, 1, true, false, 5},   // the same value again
        {6, 1, true, true, 6},    // a new value
        {9, 0, false, true, 6},   // the device fails: empty once, the value kept
        {9, 2, false, false, 6},  // and again: nothing more to redraw
        {6, 1, true, true, 6},    // back: filled and redrawn even with the old value
    };
    CRecordDataListObj<uint16_t> record;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        // The status is passed on beside the value. Any status other than 1 in the table leaves
        // the held value alone and turns the record empty.
        record.SetField(0, &s.value, sizeof s.value, s.valid);
        EXPECT_EQ(record.IsFilled(), s.filled) << "step " << i;
        EXPECT_EQ(record.IsUpdated(), s.updated) << "step " << i;
        uint16_t out = 0;
        // The value was set under field 0 and is read under field 7, so the field number does not
        // select anything here. The result is the status last set, while the kept value is still
        // copied out, even for a failed read.
        EXPECT_EQ(record.GetField(7, &out, sizeof out), s.valid) << "step " << i;
        EXPECT_EQ(out, s.held) << "step " << i;
    }
}

// NaN compares unequal to itself, so a record that compares the new value with the old one sees a
// change each time. The cost is one redraw per read, and no change is missed.
TEST(DataListRecordTest, ANotANumberCountsAsChangedAtEveryRead)
{
    CRecordDataListObj<float> record;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int read = 0; read < 3; ++read) {
        record.SetField(0, &nan, sizeof nan, 1);
        EXPECT_TRUE(record.IsUpdated()) << "read " << read;
    }
    // The first 1.0 replaces NaN and is a change. The second equals the held value, which shows
    // that the NaN has left nothing behind that forces further redraws.
    const float one = 1.0f;
    record.SetField(0, &one, sizeof one, 1);
    record.SetField(0, &one, sizeof one, 1);
    EXPECT_FALSE(record.IsUpdated());
}

TEST(DataListRecordTest, ASignedValueSurvivesTheRecord)
{
    CRecordDataListObj<int32_t> record;
    // The number is negative and needs more than 16 bits, so both a lost sign and a cut to one
    // word would show up in the comparison.
    const int32_t value = -123456;
    record.SetField(0, &value, sizeof value, 1);
    int32_t out = 0;
    record.GetField(0, &out, sizeof out);
    EXPECT_EQ(out, value);
}

// ---------------------------------------------------------------- device editor

CDeviceInfo* HwWord(uint32_t word)
{
    // The caller owns the new device until it hands it to a provider's SetDevice. A test that only
    // writes through the device must delete it itself.
    auto* device = new CDeviceInfo;
    device->m_bInternal = 1;
    device->m_Device.m_nAccessType = DEV_TYPE_WORD;
    device->m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, word);
    // The size is in bytes: one word is two.
    device->m_Device.m_nSize = 2;
    return device;
}

CDeviceInfo* PlcWord(uint32_t address)
{
    // Ownership is as for HwWord. The internal flag is not set here, and the providers answer such
    // a device with a need for acquisition instead of a direct read.
    auto* device = new CDeviceInfo;
    device->m_Device.m_nConnection = 0;
    device->m_Device.m_nNetwork = 0;
    device->m_Device.m_nStation = 1;
    device->m_Device.m_nAccessType = DEV_TYPE_WORD;
    device->m_Device.m_nAddress = address;
    device->m_Device.m_nSize = 2;
    return device;
}

CDeviceInfo* DeviceOf(CRecordObj* record)
{
    // The field hands out the pointer, not a copy of the device, hence the size of a pointer. The
    // result stays null when the record has no device, and it must not be used once the provider
    // has closed.
    CDeviceInfo* device = nullptr;
    record->GetField(CRecordEditorObj::kDeviceField, &device, sizeof device);
    return device;
}

TEST(DevEditorProviderTest, EachRowTakesItsDeviceAndRowsPastTheListAreEmpty)
{
    // The page has two records and the list three slots, so the page has to move to reach the last
    // slot. Slot 1 is left without a device on purpose.
    CDevEditorProvider provider(2, 3);
    for (uint32_t i = 0; i < 2; ++i)
        provider.SetRecord(i, new CRecordEditorObj);
    provider.SetDevice(HwWord(10), 0);
    provider.SetDevice(HwWord(12), 2);
    provider.SetDevice(HwWord(13), 3);  // past the list: dropped
    EXPECT_EQ(provider.GetTotalCount(), 3u);
    EXPECT_EQ(provider.GetDevice(3), nullptr);

    std::vector<CRecordObj*>* page = nullptr;
    // Both bounds are inclusive: rows 1 and 2 of the list land in records 0 and 1 of the page.
    ASSERT_TRUE(provider.Fetch(1, 2, &page));
    ASSERT_EQ(page->size(), 2u);
    EXPECT_TRUE((*page)[0]->IsFilled()) << "an unset slot is still a row";
    EXPECT_EQ(DeviceOf((*page)[0]), nullptr);
    EXPECT_TRUE((*page)[1]->IsFilled());
    EXPECT_EQ(DeviceOf((*page)[1]), provider.GetDevice(2));
    EXPECT_TRUE((*page)[1]->IsUpdated());

    // Row 2 is the last slot and row 3 lies past the list. The same two records are filled again,
    // so the second one must lose the device it showed before.
    ASSERT_TRUE(provider.Fetch(2, 3, &page));
    EXPECT_EQ(DeviceOf((*page)[0]), provider.GetDevice(2));
    EXPECT_FALSE((*page)[1]->IsFilled());

    // Closing deletes the devices; no row keeps pointing at one.
    provider.Close();
    // The page is still read after Close, so the records have to outlive it. They must drop their
    // pointers, because the devices they pointed to are gone.
    EXPECT_EQ(DeviceOf((*page)[0]), nullptr);
    EXPECT_FALSE((*page)[0]->IsFilled());
}

// ---------------------------------------------------------------- data list provider

// A collector that keeps the blocks registered with it, so the test can
// write into them as the acquisition thread does.
class BlockCollector : public FakeDataCollector {
public:
    // The pointers lead into memory of the provider that registered the block. The collector owns
    // none of it and may write there only until the block is withdrawn.
    struct Block {
        unsigned short count;
        void* buffer;
        unsigned char* status;
        std::recursive_mutex* lock;
    };
    void AddCyclicReceiveDevice(const CDevice*, unsigned short count, void* buffer, unsigned char* status,
                                std::recursive_mutex* lock) override
    {
        blocks.push_back({count, buffer, status, lock});
    }
    void DeleteCyclicReceiveDevice(const CDevice*, unsigned short, void* buffer, unsigned char*) override
    {
        // The buffer address is enough to tell which block was withdrawn, so the tests compare it
        // with the address that was registered.
        removed.push_back(buffer);
    }
    std::vector<Block> blocks;
    std::vector<void*> removed;
};

class DataListProviderTest : public ProjectTest, public DeviceMemoryRig {
protected:
    void SetUp() override
    {
        // The order matters: the collector source is replaced before the project loads and the
        // acquisition starts, so the collector that the acquisition asks for is the one the tests
        // can look into.
        ProjectTest::SetUp();
        StartDeviceMemory(1);
        CDeviceAcq::SetCollectorSourceForTesting(
            [this](int) {
                // The fixture only keeps a pointer. The collector is deleted through the second
                // function passed here, not by the fixture.
                collector = new BlockCollector;
                return collector;
            },
            [](int, CDataCollector* made) { delete made; });
        testsupport::Project project;
        project.property.connections = {{1, 0, QStringLiteral("FvrWidgets.dll")}};
        ASSERT_TRUE(Load(project));
        CDeviceAcq* acq = CDeviceAcq::Instance();
        acq->Init();
        // Screens register their blocks while the acquisition pauses.
        acq->Start();
        acq->Pause();
    }
    void TearDown() override
    {
        // The acquisition stops and is reset before the device memory it works beside goes away.
        // The providers are locals of the tests and are already destroyed by now, so no block
        // points into a live provider.
        CDeviceAcq::GetInstance()->Stop();
        CDeviceAcq::ResetForTesting();
        StopDeviceMemory();
        ProjectTest::TearDown();
    }
    // A block provider of count records of T over the start device.
    template <typename T>
    static std::unique_ptr<CDataListProvider> Block(CDeviceInfo* start, uint32_t count)
    {
        // In block mode one start device stands for the whole run. Slot 0 gets it, and record i
        // takes the value i places after the start, as wide as T.
        auto provider = std::make_unique<CDataListProvider>(CDataListProvider::kBlockMode, count);
        provider->SetDevice(0, start);
        for (uint32_t i = 0; i < count; ++i)
            provider->SetRecord(i, new CRecordDataListObj<T>);
        return provider;
    }
    template <typename T>
    static T ValueAt(CDataListProvider& provider, uint32_t i)
    {
        // The status is ignored, so this returns the kept value even when the record is empty. The
        // tests use that to show that a failed read copied nothing.
        T value{};
        provider.GetRecord(i)->GetField(0, &value, sizeof value);
        return value;
    }

    BlockCollector* collector = nullptr;
};

TEST_F(DataListProviderTest, APanelMemoryBlockIsReadOnEveryRefresh)
{
    // Word 100 + i holds i. Eleven words are written for a block of ten, so word 110 lies just
    // behind the run and none of the records may depend on it.
    for (uint16_t i = 0; i < 11; ++i) {
        // The memory takes the device by reference, so the test keeps ownership and frees it after
        // each write.
        std::unique_ptr<CDeviceInfo> word(HwWord(100 + i));
        ASSERT_TRUE(internal->SetDevData(*word, &i, 2));
    }
    auto provider = Block<uint16_t>(HwWord(100), 10);
    EXPECT_FALSE(provider->IsCallStartAcquisition()) << "panel memory is read directly";
    provider->Open();
    // Open only marks a refresh as pending. IsDataChanged does the read and clears the mark, which
    // is why the order of these three checks matters.
    EXPECT_TRUE(provider->IsRefreshPending());
    EXPECT_TRUE(provider->IsDataChanged());
    EXPECT_FALSE(provider->IsRefreshPending());
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_TRUE(provider->GetRecord(i)->IsFilled()) << i;
        EXPECT_EQ(ValueAt<uint16_t>(*provider, i), i) << i;
    }
    const uint16_t changed = 77;
    // Word 109 is the last of the run, 100 + 9, so a read that stops one word short would leave
    // record 9 at its old value.
    std::unique_ptr<CDeviceInfo> word(HwWord(109));
    ASSERT_TRUE(internal->SetDevData(*word, &changed, 2));
    // Called for its effect: this is the read. Record 8 receives the same 8 again and must not ask
    // for a redraw, while record 9 goes from 9 to 77.
    provider->IsDataChanged();
    EXPECT_EQ(ValueAt<uint16_t>(*provider, 9), 77);
    EXPECT_TRUE(provider->GetRecord(9)->IsUpdated());
    EXPECT_FALSE(provider->GetRecord(8)->IsUpdated());
}

TEST_F(DataListProviderTest, APlcBlockTakesTheAcquisitionsValuesOnlyWhenTheyAreValid)
{
    auto provider = Block<uint16_t>(PlcWord(200), 10);
    EXPECT_TRUE(provider->IsCallStartAcquisition());
    provider->Open();
    provider->StartAcquisition();
    provider->StartAcquisition();  // registered once
    ASSERT_EQ(collector->blocks.size(), 1u);
    const BlockCollector::Block block = collector->blocks.front();
    // The count is in elements, not bytes: ten 16-bit values.
    EXPECT_EQ(block.count, 10);

    // The acquisition writes the whole run: 10 words, 20 bytes.
    auto write = [&](uint16_t base, uint8_t status) {
        // Values and status change together under the lock that was registered with the block.
        // Without it a refresh on another thread could pair new words with an old status.
        std::lock_guard lock(*block.lock);
        auto* words = static_cast<uint16_t*>(block.buffer);
        for (uint16_t i = 0; i < 10; ++i)
            words[i] = uint16_t(base + i);
        *block.status = status;
    };
    provider->IsDataChanged();
    EXPECT_FALSE(provider->GetRecord(0)->IsFilled()) << "nothing read yet";
    write(1000, DEV_STATUS_VALID);
    provider->IsDataChanged();
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(ValueAt<uint16_t>(*provider, i), 1000 + i) << i;
    // The buffer now holds 2000 to 2009, but the status says the read failed. Record 9 must turn
    // empty and keep 1000 + 9 = 1009 from the valid read before.
    write(2000, DEV_STATUS_ERROR);
    provider->IsDataChanged();
    EXPECT_FALSE(provider->GetRecord(9)->IsFilled());
    EXPECT_EQ(ValueAt<uint16_t>(*provider, 9), 1009) << "a failed read copies nothing";

    provider->StopAcquisition();
    EXPECT_EQ(collector->removed, std::vector<void*>{block.buffer});
}

TEST_F(DataListProviderTest, ClosingWithdrawsARegisteredBlockBeforeFreeingIt)
{
    auto provider = Block<int32_t>(PlcWord(300), 4);
    // PlcWord makes a two-byte device, while the records here hold 32-bit values. The size is
    // raised to match before Open and before the block is registered.
    provider->GetDevice(0)->m_Device.m_nSize = 4;
    provider->Open();
    provider->StartAcquisition();
    ASSERT_EQ(collector->blocks.size(), 1u);
    // StopAcquisition is left out on purpose. Close has to withdraw the block by itself, or the
    // acquisition would go on writing into freed memory.
    provider->Close();
    EXPECT_EQ(collector->removed, std::vector<void*>{collector->blocks.front().buffer});
    EXPECT_FALSE(provider->IsRegistered());
}

TEST_F(DataListProviderTest, AcquisitionAndReadsFollowTheModeAndTheDevices)
{
    struct Case {
        const char* name;
        uint8_t mode;
        // Each device in the table goes to exactly one provider, so a row must not be run twice.
        CDeviceInfo* device;
        bool acquires;
        bool reads;
    };
    const Case cases[] = {
        {"block over a PLC word", CDataListProvider::kBlockMode, PlcWord(10), true, true},
        {"block over panel memory", CDataListProvider::kBlockMode, HwWord(10), false, true},
        {"block without a device", CDataListProvider::kBlockMode, nullptr, false, false},
        {"list with a PLC word", 0, PlcWord(10), true, false},
        {"list without devices", 0, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDataListProvider provider(c.mode, 3);
        provider.SetDevice(0, c.device);
        provider.SetDevice(5, PlcWord(1));  // no such slot: dropped
        EXPECT_EQ(provider.IsCallStartAcquisition(), c.acquires);
        provider.Open();
        provider.StartAcquisition();
        // Wanting acquisition and registering a block are separate: list mode with a PLC word
        // answers yes to the first but registers no block.
        EXPECT_EQ(provider.IsRegistered(), c.acquires && c.mode == CDataListProvider::kBlockMode);
        EXPECT_EQ(provider.IsDataChanged(), c.reads);
        provider.StopAcquisition();
        provider.Close();
    }
}

TEST(DataListProviderPageTest, AWindowPastThePageIsRefused)
{
    // Four records make the widest window 0 to 3. The window 0 to 4 would need a fifth record; it
    // is refused and the caller's pointer is left as it was.
    CDataListProvider provider(CDataListProvider::kBlockMode, 4);
    for (uint32_t i = 0; i < 4; ++i)
        provider.SetRecord(i, new CRecordDataListObj<uint16_t>);
    std::vector<CRecordObj*>* page = nullptr;
    EXPECT_TRUE(provider.Fetch(0, 3, &page));
    EXPECT_EQ(page->size(), 4u);
    page = nullptr;
    EXPECT_FALSE(provider.Fetch(0, 4, &page));
    EXPECT_EQ(page, nullptr);
    // With no records even the window 0 to 0 is too large, since it asks for one row.
    CDataListProvider empty(CDataListProvider::kBlockMode, 0);
    EXPECT_FALSE(empty.Fetch(0, 0, &page));
    EXPECT_EQ(empty.GetTotalCount(), 0u);
    EXPECT_FALSE(empty.IsDataChanged()) << "nothing to read";
}

// ---------------------------------------------------------------- viewers

// A logging source the test switches: whether it exists and whether it was
// cleared.
class LoggingSource : public TestProvider {
public:
    using TestProvider::TestProvider;
    bool SetSource(uint8_t number, uint16_t) override
    {
        askedNumber = number;
        return exists;
    }
    // Reading the flag resets it, so one clear is reported once. Otherwise the viewer would be
    // sent back to the first page at every refresh.
    bool IsCleared() override { return std::exchange(cleared, false); }
    bool exists = true;
    bool cleared = false;
    uint8_t askedNumber = 0;
};

class LoggingViewerTest : public GridTest {
protected:
    void BuildViewer(uint32_t group)
    {
        viewer = std::make_unique<CDataGridLoggingViewer>(&painter, 0, false, true, 1, 4);
        viewer->SetTrigger(new CDefaultTrigger);
        viewer->SetGrid(std::vector<uint16_t>(4, kRowHeight), {100}, kX, kY, 100, 4 * kRowHeight);
        viewer->SetDataArea(kX, kY, 100, 4 * kRowHeight, kDataColor);
        viewer->SetDefaultDataGroup(group);
        // The fixture keeps a plain pointer and never deletes the source. It must not be used
        // after the viewer is gone. Entry i has the value i, so a row's value tells its place in
        // the listing.
        source = new LoggingSource(4, &log);
        for (uint32_t i = 0; i < 20; ++i)
            source->entries.push_back({100 + i, i});
        viewer->SetDataProvider(source);
        for (int r = 0; r < 4; ++r) {
            auto* row = new TestRow;
            row->SetOwnerGrid(viewer.get());
            row->SetRect(kX, kY + r * kRowHeight, 100, kRowHeight);
            auto* cell = new TestCell(kColumnColors[0], 0, true);
            cell->SetOwnerGrid(viewer.get());
            cell->SetRect(kX, kY + r * kRowHeight, 100, kRowHeight);
            row->cells.push_back(cell);
            viewer->AddComponent(row);
        }
        // Open comes last, when the provider and the four rows are in place.
        viewer->Open();
    }
    void RefreshViewer()
    {
        // The second question is asked only if the first finds nothing to redraw. Draw is skipped
        // when both say no.
        QRegion region;
        if (viewer->MakeDrawRegion(&region, true) || viewer->IsRectInRegion(&region, true, true))
            viewer->Draw(&region);
    }
    uint32_t FirstValue() const
    {
        // All bits set stands for a missing or empty record. It cannot be mistaken for an entry,
        // whose values run from 0 to 19.
        CRecordObj* record = nullptr;
        viewer->GetCompAt(0)->GetRecord(&record);
        return record && record->IsFilled() ? static_cast<TestRecord*>(record)->Value() : ~0u;
    }
    void TearDown() override
    {
        // The viewer goes before the base fixture, because it was built on the painter and the log
        // that the fixture holds.
        if (viewer)
            viewer->Close();
        viewer.reset();
        GridTest::TearDown();
    }

    std::unique_ptr<CDataGridLoggingViewer> viewer;
    LoggingSource* source = nullptr;
};

TEST_F(LoggingViewerTest, ALoggingThatDoesNotExistShowsEmptyRowsAndIsNeverFetched)
{
    // The low byte of 0x0107 is 7, the number the source must be asked for. The high byte must not
    // reach it.
    BuildViewer(0x0107);
    source->exists = false;
    for (int cycle = 0; cycle < 3; ++cycle)
        RefreshViewer();
    EXPECT_EQ(source->askedNumber, 7) << "the low byte of the data group names the logging";
    EXPECT_EQ(source->fetches, 0);
    EXPECT_FALSE(viewer->HasSource());
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(viewer->GetCompAt(r)->IsEmptyComponent()) << r;

    // The logging appears: the next cycle fetches.
    source->exists = true;
    RefreshViewer();
    EXPECT_EQ(source->fetches, 1);
    EXPECT_EQ(FirstValue(), 0u);
}

TEST_F(LoggingViewerTest, AClearWhileALaterPageShowsReturnsToTheFirstPage)
{
    BuildViewer(1);
    RefreshViewer();
    viewer->PageDown();
    viewer->PageDown();
    RefreshViewer();
    // Two pages down with four rows each: 2 * 4 = 8.
    ASSERT_EQ(viewer->GetPageFirst(), 8u);
    EXPECT_EQ(FirstValue(), 8u);
    source->cleared = true;
    RefreshViewer();
    EXPECT_EQ(viewer->GetPageFirst(), 0u);
    EXPECT_EQ(viewer->GetPageLast(), 3u);
    EXPECT_EQ(FirstValue(), 0u);
}

TEST(DataListGridTest, WithoutAProviderNothingIsRegistered)
{
    // The painter is null, which is enough here because nothing is drawn.
    CDataGridDataList grid(nullptr, 0, false, false, 1, 1);
    EXPECT_EQ(grid.GetObjType(), 0x0D010000u);
    EXPECT_FALSE(grid.IsCallInsertDevsToAcqList());
    // Both calls must do nothing while there is no provider to pass them to.
    grid.InsertDevsToAcqList();
    grid.RemoveDevsFromAcqList();
    auto* provider = new CDataListProvider(CDataListProvider::kBlockMode, 1);
    provider->SetDevice(0, PlcWord(5));
    grid.SetDataProvider(provider);
    EXPECT_TRUE(grid.IsCallInsertDevsToAcqList());
    grid.Close();
}

}  // namespace
