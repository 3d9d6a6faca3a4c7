/*
 * Exercises a store that keeps the last value and status of registered devices in packed slots,
 * with a second copy, the clone, for screens. Most tests register devices, fetch the
 * per-connection lists a collector would get, write values through the returned locations and read
 * them back by device. Global reads see the live slots; screen reads see the clone, which lags
 * behind collector writes until CopyDevBufMemoryToClone runs. Other tests cover internal devices,
 * which take no slot, indexed devices, whose values go to the caller's buffer, and what happens
 * when the slots run out.
 */
#include "tagpool/tests/TagpoolFixture.h"

#include <array>
#include <thread>

namespace {

using Tables = std::array<std::vector<CDevice>, DEV_MAX_CONNECTIONS>;
using Locations = std::array<std::vector<_tabSHAREDMEM_PARAM>, DEV_MAX_CONNECTIONS>;

// The two readers differ in the copy they read, not in who registered the device: a device
// registered by a screen alone can be read through both. They return the status, and the tests
// rely on value staying untouched unless that status is DEV_STATUS_VALID, so a value preset before
// the call shows whether anything was written.
class SharedMemoryTest : public DeviceMemoryTest {
protected:
    uint8_t Global(CDeviceInfo device, uint16_t& value) { return shared->GetGlobalDevData(device, &value, 2); }
    uint8_t Screen(CDeviceInfo device, uint16_t& value) { return shared->GetScreenDevData(device, &value, 2); }
    // The 1 marks a successful read; the status test passes 0 in its place to record a failed one.
    // Unlike a collector's store, this path updates the clone as well.
    void Store(CDeviceInfo device, uint16_t value) { shared->StoreDeviceData(device.m_Device, 1, &value, 2); }

    // What a collector is handed for the devices of each connection.
    void Fetch(bool global, Tables& devices, Locations& locations)
    {
        // The outer index is the connection number, and entry n of a connection's device list
        // belongs to entry n of its location list, so the two must be kept in step.
        if (global)
            shared->GetGlobalDevices(devices.data(), locations.data());
        else
            shared->GetScreenDevices(devices.data(), locations.data());
    }
    // A collector's store of one value, bracketed as collectors do.
    static void CollectorStore(CDevice device, _tabSHAREDMEM_PARAM where, uint8_t status, uint16_t value)
    {
        CSharedMemory::sSharedMemLock();
        // The record is passed by value, but its offset is a pointer, so the write lands where the
        // slot is now and not where it was when the lists were fetched. The lock has to be held
        // around this, since a removal can shift slots.
        CSharedMemory::sIns2SharedMem(device, &where, status, &value, 2);
        CSharedMemory::sSharedMemUnLock();
    }
    bool SlotReleasedBit() { return ReadBit(Internal(DEV_AREA_HS, HSIndex(HS_BIT_SLOT_RELEASED), DEV_TYPE_BIT, 1)); }
};

}  // namespace

TEST_F(SharedMemoryTest, ADeviceRegisteredGloballyAndByAScreenSharesOneSlot)
{
    std::vector<CDeviceInfo> global = {Plc(100)};
    std::vector<CDeviceInfo> screen = {Plc(100), Plc(101, 2)};
    shared->InsertGlobalDevices(global);
    shared->InsertScreenDevices(screen);
    // Two words of 2 bytes: Plc(100) is counted once although it was registered twice. A slot per
    // registration would give 6.
    EXPECT_EQ(shared->GetUsedBytes(), 4u);

    Tables globals, screens;
    Locations globalAt, screenAt;
    Fetch(true, globals, globalAt);
    Fetch(false, screens, screenAt);
    ASSERT_EQ(globals[0].size(), 1u);
    EXPECT_EQ(globals[0][0].m_nAddress, 100u);
    EXPECT_TRUE(screens[0].empty()) << "a slot with the global flag is reported as global only";
    ASSERT_EQ(screens[2].size(), 1u);

    Store(Plc(100), 0x1234);
    // The result counts deleted slots, not devices passed in. Plc(100) loses its screen
    // registration but is still held globally, so its slot and its stored value survive.
    EXPECT_EQ(shared->RemoveScreenDevices(screen), 1) << "only the screen's own device is deleted";
    uint16_t value = 0;
    EXPECT_EQ(Global(Plc(100), value), DEV_STATUS_VALID);
    EXPECT_EQ(value, 0x1234);
    EXPECT_TRUE(shared->LookupGlobalOrScreenDevice(Plc(100)));
    EXPECT_FALSE(shared->LookupGlobalOrScreenDevice(Plc(101, 2)));

    // The other way round: a screen's device later registered globally.
    std::vector<CDeviceInfo> later = {Plc(7, 1)};
    shared->InsertScreenDevices(later);
    shared->InsertGlobalDevices(later);
    Tables again;
    Locations againAt;
    Fetch(true, again, againAt);
    // The second registration marks the existing slot as global, so the device now turns up in the
    // global list of connection 1.
    EXPECT_EQ(again[1].size(), 1u);
}

TEST_F(SharedMemoryTest, StatusesTellNotReadValidAndFailed)
{
    std::vector<CDeviceInfo> devices = {Plc(5)};
    shared->InsertScreenDevices(devices);
    // The preset pattern would be overwritten if a read without a valid status still copied data
    // out.
    uint16_t value = 0xAAAA;
    EXPECT_EQ(Global(Plc(5), value), DEV_STATUS_NONE);
    EXPECT_EQ(Screen(Plc(5), value), DEV_STATUS_NONE);

    Store(Plc(5), 0x0101);
    EXPECT_EQ(Screen(Plc(5), value), DEV_STATUS_VALID) << "a store shows in the clone at once";
    EXPECT_EQ(value, 0x0101);

    value = 0xAAAA;
    const uint16_t ignored = 0x9999;
    shared->StoreDeviceData(devices[0].m_Device, 0, &ignored, 2);
    EXPECT_EQ(Global(Plc(5), value), DEV_STATUS_ERROR);
    EXPECT_EQ(Screen(Plc(5), value), DEV_STATUS_ERROR);
    EXPECT_EQ(value, 0xAAAA) << "a failed value is not handed out";

    // Devices nobody registered read 0 and take no store.
    Store(Plc(6), 1);
    EXPECT_EQ(Global(Plc(6), value), DEV_STATUS_NONE);
    EXPECT_EQ(value, 0xAAAA);
}

TEST_F(SharedMemoryTest, ValuesKeepTheirKeysAcrossCompaction)
{
    std::vector<CDeviceInfo> first = {Plc(10)};
    std::vector<CDeviceInfo> rest = {Plc(20), Plc(30, 0, 4)};
    shared->InsertScreenDevices(first);
    shared->InsertScreenDevices(rest);
    Tables devices;
    Locations at;
    Fetch(false, devices, at);
    // The lists come back in registration order, so the loop below gives 0x100 to Plc(10), 0x101
    // to Plc(20) and 0x102 to Plc(30).
    ASSERT_EQ(devices[0].size(), 3u);
    // A collector stores through the positions it was handed.
    for (size_t i = 0; i < 3; ++i)
        CollectorStore(devices[0][i], at[0][i], DEV_STATUS_VALID, uint16_t(0x100 + i));
    // Plc(10) takes bytes 0 and 1, so Plc(20) starts at 2.
    EXPECT_EQ(*at[0][1].offset, 2u);

    EXPECT_EQ(shared->RemoveScreenDevices(first), 1);
    EXPECT_EQ(*at[0][1].offset, 0u) << "the slot moved and its holder sees the new position";
    // Of the 8 bytes in use, the 2 of Plc(10) are gone: 2 remain for Plc(20) and 4 for Plc(30),
    // whose third argument is its length in bytes.
    EXPECT_EQ(shared->GetUsedBytes(), 6u);
    uint16_t value = 0;
    EXPECT_EQ(Global(Plc(20), value), DEV_STATUS_VALID);
    EXPECT_EQ(value, 0x101);
    EXPECT_EQ(Global(Plc(30, 0, 4), value), DEV_STATUS_VALID);
    EXPECT_EQ(value, 0x102);

    // Later stores through the same records land at the new places.
    CollectorStore(devices[0][2], at[0][2], DEV_STATUS_VALID, 0x202);
    EXPECT_EQ(Global(Plc(30, 0, 4), value), DEV_STATUS_VALID);
    EXPECT_EQ(value, 0x202);
    // The neighbouring slot is read again to show that the write to Plc(30) did not spill into it.
    EXPECT_EQ(Global(Plc(20), value), DEV_STATUS_VALID);
    EXPECT_EQ(value, 0x101);
}

TEST_F(SharedMemoryTest, TheFirstSlotDeletionSetsTheReleasedBitOnce)
{
    std::vector<CDeviceInfo> a = {Plc(1)};
    std::vector<CDeviceInfo> b = {Plc(2)};
    shared->InsertScreenDevices(a);
    shared->InsertScreenDevices(b);
    // Neither an unregistered device nor an internal one owns a slot, so removing them deletes
    // nothing and must not raise the bit.
    std::vector<CDeviceInfo> unknown = {Plc(3), InternalWord(DEV_AREA_HW, 1)};
    EXPECT_EQ(shared->RemoveScreenDevices(unknown), 0);
    EXPECT_FALSE(SlotReleasedBit()) << "nothing was deleted";

    EXPECT_EQ(shared->RemoveScreenDevices(a), 1);
    EXPECT_TRUE(SlotReleasedBit());
    const uint8_t off = 0;
    // The bit is cleared by hand here; otherwise the check after the second removal could not tell
    // a bit set again from one left over.
    ASSERT_TRUE(internal->SetHSDataBySpecial(
        Internal(DEV_AREA_HS, HSIndex(HS_BIT_SLOT_RELEASED), DEV_TYPE_BIT, 1), &off, 1));
    EXPECT_EQ(shared->RemoveScreenDevices(b), 1);
    EXPECT_FALSE(SlotReleasedBit()) << "later deletions leave the bit alone";
}

TEST_F(SharedMemoryTest, ACommErrorMarksOnlyThatConnection)
{
    std::vector<CDeviceInfo> devices = {Plc(1, 0), Plc(1, 3)};
    shared->InsertGlobalDevices(devices);
    Store(Plc(1, 0), 1);
    Store(Plc(1, 3), 1);
    // Both connections hold a valid value at the same address first, so the checks show that the
    // error is matched by connection and not by address.
    CSharedMemory::sSetCommAllError(3);
    uint16_t value = 0;
    EXPECT_EQ(Global(Plc(1, 0), value), DEV_STATUS_VALID);
    EXPECT_EQ(Global(Plc(1, 3), value), DEV_STATUS_ERROR);
    EXPECT_EQ(Screen(Plc(1, 3), value), DEV_STATUS_VALID) << "the clone follows at the next copy";
    shared->CopyDevBufMemoryToClone(true);
    EXPECT_EQ(Screen(Plc(1, 3), value), DEV_STATUS_ERROR);
}

TEST_F(SharedMemoryTest, CollectorStoresReachScreensAtTheCloneCopy)
{
    std::vector<CDeviceInfo> devices = {Plc(40)};
    shared->InsertScreenDevices(devices);
    Tables table;
    Locations at;
    Fetch(false, table, at);
    CollectorStore(table[0][0], at[0][0], DEV_STATUS_VALID, 0x4444);
    uint16_t value = 0;
    // The collector wrote to the live slot alone, so the screen still sees a device that was never
    // read while the global read already succeeds.
    EXPECT_EQ(Screen(Plc(40), value), DEV_STATUS_NONE);
    EXPECT_EQ(Global(Plc(40), value), DEV_STATUS_VALID);
    shared->CopyDevBufMemoryToClone(true);
    EXPECT_EQ(Screen(Plc(40), value), DEV_STATUS_VALID);
    EXPECT_EQ(value, 0x4444);

    // A failed read keeps the old value out of readers' hands.
    CollectorStore(table[0][0], at[0][0], DEV_STATUS_ERROR, 0x5555);
    shared->CopyDevBufMemoryToClone(true);
    value = 0;
    EXPECT_EQ(Screen(Plc(40), value), DEV_STATUS_ERROR);
    // Neither the earlier 0x4444 nor the 0x5555 that came with the failed status is handed out.
    EXPECT_EQ(value, 0);
}

TEST_F(SharedMemoryTest, InternalDevicesGoToTheInternalMemory)
{
    const uint16_t value = 0x0A0B;
    ASSERT_TRUE(internal->SetDevData(InternalWord(DEV_AREA_HW, 8), &value, 2));
    uint16_t read = 0;
    EXPECT_EQ(shared->GetScreenDevData(InternalWord(DEV_AREA_HW, 8), &read, 2), DEV_STATUS_VALID);
    EXPECT_EQ(read, 0x0A0B);
    // An address the internal memory does not accept gives an error, not the "not read yet" status
    // of an unregistered device.
    EXPECT_EQ(shared->GetGlobalDevData(InternalWord(DEV_AREA_HW, 0x10000), &read, 2), DEV_STATUS_ERROR);

    std::vector<CDeviceInfo> devices = {InternalWord(DEV_AREA_HW, 8), Plc(1, 16)};
    shared->InsertGlobalDevices(devices);
    EXPECT_EQ(shared->GetUsedBytes(), 0u) << "internal devices and connection 16 take no slot";
    EXPECT_TRUE(shared->LookupGlobalOrScreenDevice(InternalWord(DEV_AREA_HW, 8)));
}

TEST_F(SharedMemoryTest, IndexedDevicesAreHandedWithTheirIndexLocation)
{
    CDeviceInfo base = Plc(300, 1);
    CDeviceInfo internalIndex = InternalWord(DEV_AREA_HW, 4);
    CDeviceInfo plcIndex = Plc(301, 1);
    std::vector<CDeviceInfo> indexList = {plcIndex};
    // The PLC index needs a slot of its own, because its value is looked up there when the indexed
    // device is collected.
    shared->InsertScreenDevices(indexList);
    std::array<uint16_t, 2> buffers{};
    std::array<uint8_t, 2> statuses{};
    std::recursive_mutex lock;
    CDeviceInfo internalBase = InternalWord(DEV_AREA_HW, 0);
    shared->InsertScreenOffsetDevice(&internalBase, &internalIndex, &buffers[0], &statuses[0], &lock);
    shared->InsertScreenOffsetDevice(&base, &internalIndex, &buffers[0], &statuses[0], &lock);
    shared->InsertScreenOffsetDevice(&base, &internalIndex, &buffers[0], &statuses[0], &lock);
    shared->InsertScreenOffsetDevice(&base, &plcIndex, &buffers[1], &statuses[1], nullptr);

    std::array<std::vector<_tagOFFSETDEV>, DEV_MAX_CONNECTIONS> entries;
    Locations destinations;
    shared->GetOffsetObjDevices(entries.data(), destinations.data());
    // Entries are filed under the connection of the base device, here 1. Of four registrations the
    // internal base is left out and the repeated one is merged, which leaves one entry for each
    // buffer.
    ASSERT_EQ(entries[1].size(), 2u) << "no internal base, no second entry for one buffer";

    const uint16_t index = 0x0033;
    ASSERT_TRUE(internal->SetDevData(internalIndex, &index, 2));
    uint16_t read = 0;
    EXPECT_EQ(CSharedMemory::sGetOffsetDevData(&entries[1][0].index, read), DEV_STATUS_VALID);
    EXPECT_EQ(read, 0x0033);
    // The entries were fetched before this store, yet the next read returns 0x0044: an entry holds
    // the place of the index, not a copy of its value.
    Store(plcIndex, 0x0044);
    EXPECT_EQ(CSharedMemory::sGetOffsetDevData(&entries[1][1].index, read), DEV_STATUS_VALID);
    EXPECT_EQ(read, 0x0044);

    // The indexed value goes to the object's own buffer.
    const uint16_t value = 0x7788;
    CSharedMemory::sSetOffsetObjData(&destinations[1][0], DEV_STATUS_VALID, const_cast<uint16_t*>(&value), 2, &lock);
    EXPECT_EQ(buffers[0], 0x7788);
    EXPECT_EQ(statuses[0], DEV_STATUS_VALID);

    shared->RemoveScreenOffsetDevice(&base, &internalIndex, &buffers[0], &statuses[0]);
    // Emptying the lists first makes the count below come from the second call alone.
    for (auto& list : entries)
        list.clear();
    shared->GetOffsetObjDevices(entries.data(), destinations.data());
    EXPECT_EQ(entries[1].size(), 1u);
}

TEST_F(SharedMemoryTest, AnOverfilledStoreRefusesWhatDoesNotFitAndTellsTheUserAfterUnlocking)
{
    std::vector<QString> notices;
    bool storeFreeDuringNotice = false;
    CSharedMemory::SetNoticeHandler([&](const QString& text) {
        notices.push_back(text);
        // Another thread can take the store while the user reads the notice.
        std::thread other([&] {
            storeFreeDuringNotice = true;
            shared->Lock();
            shared->UnLock();
        });
        // The join returns only after the other thread has taken and released the store, so a
        // notice sent with the lock still held would hang the test here.
        other.join();
    });

    // 1 KiB holds 512 words: 600 do not fit.
    std::vector<CDeviceInfo> many;
    for (uint32_t address = 0; address < 600; ++address)
        many.push_back(Plc(address));
    shared->InsertScreenDevices(many);
    // The 88 devices that did not fit produce one notice between them, and it has already arrived
    // when the insert returns.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], QStringLiteral("Shared memory is overflow."));
    EXPECT_TRUE(storeFreeDuringNotice);
    EXPECT_EQ(shared->GetUsedBytes(), 1024u);

    // The last device that fits works; the first that does not reads as
    // failed, takes no store, and its collector's writes stay in bounds.
    Store(Plc(511), 0x0511);
    uint16_t value = 0;
    EXPECT_EQ(Global(Plc(511), value), DEV_STATUS_VALID);
    Store(Plc(599), 0x0599);
    EXPECT_EQ(Global(Plc(599), value), DEV_STATUS_ERROR);
    Tables devices;
    Locations at;
    Fetch(false, devices, at);
    // Devices without room are still handed to collectors, so the loop below also writes through
    // the locations of the 88 that have no slot.
    ASSERT_EQ(devices[0].size(), 600u);
    for (size_t i = 0; i < devices[0].size(); ++i)
        CollectorStore(devices[0][i], at[0][i], DEV_STATUS_VALID, uint16_t(i));
    shared->CopyDevBufMemoryToClone(true);
    EXPECT_EQ(Screen(Plc(511), value), DEV_STATUS_VALID);
    EXPECT_EQ(value, 511);
    EXPECT_EQ(Screen(Plc(599), value), DEV_STATUS_ERROR);

    // Withdrawing room lets the rest in, not yet read.
    std::vector<CDeviceInfo> firstHundred(many.begin(), many.begin() + 100);
    EXPECT_EQ(shared->RemoveScreenDevices(firstHundred), 100);
    // Removing 100 words leaves 824 bytes; the 88 waiting devices then take 176, which makes 1000,
    // or 500 devices of 2 bytes.
    EXPECT_EQ(shared->GetUsedBytes(), 1000u);
    // The status goes from error to not read: neither of the values written to Plc(599) while it
    // had no slot was kept for later.
    EXPECT_EQ(Global(Plc(599), value), DEV_STATUS_NONE);
    EXPECT_EQ(Global(Plc(511), value), DEV_STATUS_VALID);
    EXPECT_EQ(value, 511);
    EXPECT_EQ(notices.size(), 1u);
}
