/*
 * Pins down the nine-byte device code, the defaults of an unset CDeviceInfo and the 64-bit device
 * key. Most tests feed hand-written bytes to DecodeDeviceCode and check both the fields and the
 * number of bytes used, where 0 means refused. The size argument decides the form: 255 takes the
 * size from a ninth byte, while other values are stored as the size themselves. One test sends a
 * device through the writer and back, so both sides must change together.
 */
#include "include/DeviceInfo.h"
#include "testsupport/DeviceCodeWriter.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DeviceInfo, DefaultsAreUnset)
{
    CDeviceInfo info;
    EXPECT_EQ(info.m_nReserved, 0);
    EXPECT_EQ(info.m_Device.m_nConnection, 255);
    EXPECT_EQ(info.m_Device.m_nAccessType, 255);
    EXPECT_EQ(info.m_Device.m_nAddress, 0xFFFFFFFFu);
    EXPECT_EQ(info.m_Device.m_nSize, 255);
    EXPECT_EQ(info.m_Device.m_nKey, 0u);
}

TEST(DeviceInfo, DecodesAnInternalBitDevice)
{
    // The first four bytes are the address, lowest byte first: 43 06 00 01 gives 0x01000643, whose
    // low part 0x643 is 100 * 16 + 3 = 1603.
    const uint8_t code[] = {0x43, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x07};
    CDeviceInfo info;
    EXPECT_EQ(DecodeDeviceCode(code, 8, info, 1), 8u);
    EXPECT_EQ(info.m_bInternal, 1);
    EXPECT_EQ(info.m_Device.m_nAddress, 0x01000643u);
    EXPECT_EQ(info.m_Device.m_nAddress, MakeInternalAddress(DEV_AREA_HW, 100 * 16 + 3));
    EXPECT_EQ(info.m_Device.m_nAccessType, DEV_TYPE_BIT);
    EXPECT_EQ(info.m_Device.m_nSize, 1);
    EXPECT_EQ(info.m_Device.m_nKey, 0u);  // the decoder does not make the key

    // With size 255 the ninth byte is the size.
    CDeviceInfo nine;
    EXPECT_EQ(DecodeDeviceCode(code, sizeof code, nine, 255), 9u);
    EXPECT_EQ(nine.m_Device.m_nSize, 7);

    // Any other size argument ignores byte 8; -1 stores 65535.
    CDeviceInfo minus;
    EXPECT_EQ(DecodeDeviceCode(code, sizeof code, minus, -1), 8u);
    EXPECT_EQ(minus.m_Device.m_nSize, 65535);
}

TEST(DeviceInfo, FlagByteSplitsIntoInternalAndAccessType)
{
    // Bytes 4 to 6 are connection, network and station. The last byte, 0x81, is the internal flag
    // 0x80 together with the access type in the low bits.
    const uint8_t code[] = {0x0A, 0, 0, 0x02, 3, 1, 2, 0x81};
    CDeviceInfo info;
    ASSERT_EQ(DecodeDeviceCode(code, sizeof code, info, 2), 8u);
    EXPECT_EQ(info.m_bInternal, 1);
    EXPECT_EQ(info.m_Device.m_nAccessType, DEV_TYPE_WORD);
    EXPECT_EQ(info.m_Device.m_nConnection, 3);
    EXPECT_EQ(info.m_Device.m_nNetwork, 1);
    EXPECT_EQ(info.m_Device.m_nStation, 2);
}

TEST(DeviceInfo, KeyLayoutAndTheInternalFlagIsNotPartOfIt)
{
    CDeviceInfo a = testsupport::MakeDevice(1, 0, 2, DEV_TYPE_WORD, 0x0A000064, 2, false);
    a.m_Device.MakeDeviceKey();
    // The top byte 0x11 joins connection 1 and the word type, four bits each; the low 32 bits are
    // the address.
    EXPECT_EQ(a.m_Device.m_nKey, 0x110200020A000064ull);

    CDeviceInfo b = a;
    b.m_bInternal = 1;
    // A zero key counts as not made yet, so Key() has to compute it here, and it must match
    // although the internal flag differs.
    b.m_Device.m_nKey = 0;
    EXPECT_EQ(b.m_Device.Key(), a.m_Device.m_nKey);  // made lazily on lookup
}

TEST(DeviceInfo, UnsetConnectionKeepsTheAccessTypeInTheTopByte)
{
    CDeviceInfo a = testsupport::MakeDevice(255, 0, 0, DEV_TYPE_WORD, 5, 2, true);
    // Connection 255 fills only the upper four bits with 0xF.
    EXPECT_EQ(a.m_Device.ComputeKey() >> 56, 0xF1u);
}

TEST(DeviceInfo, WriterAndDecoderAgree)
{
    CDeviceInfo src = testsupport::MakeDevice(4, 5, 6, DEV_TYPE_WORD, 0x12345678, 40, false);
    platform::ByteWriter w;
    testsupport::WriteDeviceCode(w, src, true);
    testsupport::WriteDeviceCode(w, src, false);
    CDeviceInfo a, b;
    const auto bytes = w.Bytes();
    uint32_t used = DecodeDeviceCode(bytes.data(), bytes.size(), a, 255);
    ASSERT_EQ(used, 9u);
    ASSERT_EQ(DecodeDeviceCode(bytes.data() + used, bytes.size() - used, b, 40), 8u);
    for (const CDeviceInfo* d : {&a, &b}) {
        EXPECT_EQ(d->m_Device.m_nAddress, 0x12345678u);
        EXPECT_EQ(d->m_Device.m_nSize, 40);
        EXPECT_EQ(d->m_Device.m_nConnection, 4);
    }
}

TEST(DeviceInfo, TruncatedCodesAreRefusedWithoutOverRead)
{
    const uint8_t full[] = {0x43, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x07};
    for (int size : {1, 255}) {
        const size_t need = size == 255 ? 9 : 8;
        for (size_t have = 0; have < need; ++have) {
            // The copy holds exactly the bytes on offer, so a read past them would leave the heap
            // block, where a memory checker can see it.
            std::vector<uint8_t> heap(full, full + have);
            CDeviceInfo info;
            EXPECT_EQ(DecodeDeviceCode(heap.data(), heap.size(), info, size), 0u) << have;
            EXPECT_EQ(info.m_Device.m_nAddress, 0xFFFFFFFFu) << "untouched";
        }
    }
}
