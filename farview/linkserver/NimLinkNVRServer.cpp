/*
 * Answers requests about recipes, loggings, history alarms and raw memory blocks by asking the
 * shared objects that hold the data. Serve picks the case by method ID, reads the parameters,
 * fetches the instance it needs and collects a Reply, which Fill puts into the response at the
 * end. Instances are fetched again for each request and tested for null, and the recipe mediator's
 * own result codes are passed on as the reply's result.
 */
#include "farview/linkserver/NimLinkNVRServer.h"

#include "alertor/storage/HistoryAlarmStorage.h"
#include "diarist/recorder/LoggingInfo.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "formulon/mediator/RcpInfoMediator.h"
#include "include/LinkMethods.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/project/AlarmInfo.h"
#include "meshwire/NimLMethod.h"
#include "platform/ByteWriter.h"

#include <QtEndian>

#include <vector>

namespace {

// A recipe description fits this buffer, or is answered 25.
constexpr int kRecipeInfoBuffer = 0x10000;
// The 8-byte storage synchronisation id.
constexpr uint8_t kSyncIdType = 11;
// Trailing zero bytes of a logging record.
constexpr int kLoggingTail = 24;

// Copies the bytes, so the result outlives the vector it was taken from.
QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

}  // namespace

// The thread must end before this class's Serve goes away, so Stop cannot be left to the base.
CNimLinkNVRServer::~CNimLinkNVRServer() { Stop(); }

bool CNimLinkNVRServer::LoggingRecord(uint8_t id, QByteArray& record)
{
    CLoggingInfo* info = CLoggingInfo::GetInstance();
    CLoggingRecorder* recorder = info ? info->GetLoggingRecorderObj(id) : nullptr;
    CNVRAMManager* memory = CNVRAMManager::GetInstance();
    if (!recorder || !memory)
        return false;
    // The counters and offsets are read under one lock so that they belong together; ringSize and
    // ringStart are kept for the read below.
    recorder->LockLogRec();
    platform::ByteWriter writer;
    // The fixed part is 36 bytes: 4 + 2 + 1 + 1 and seven words of 4. With a ring of 1000 bytes
    // the record is 36 + 1000 + 24 = 1060.
    writer.WriteU32(0);
    writer.WriteU16(id);
    writer.WriteU8(recorder->GetLoggingType());
    writer.WriteU8(recorder->GetEntryCount());
    const uint32_t ringSize = recorder->GetLogRegionSize();
    const uint32_t ringStart = recorder->GetLogAddress();
    writer.WriteU32(ringSize);
    writer.WriteU32(ringStart);
    writer.WriteU32(recorder->GetTotalLogCount());
    writer.WriteU32(recorder->GetCurrLogCount());
    writer.WriteU32(recorder->GetFrontOffset());
    writer.WriteU32(recorder->GetRearOffset());
    writer.WriteU32(recorder->GetMaxLogCount());
    recorder->UnlockLogRec();
    // Capped at the memory's size, which also bounds the allocation, and zeroed before the read.
    QByteArray ring(static_cast<qsizetype>(std::min(ringSize, kMemorySize)), '\0');
    // The base is added only for the read: a ringStart of 0x200 is read at 0xF00, while the record
    // carries 0x200.
    memory->Read(ringStart + kLoggingRingBase, ring.data(), static_cast<unsigned>(ring.size()));
    record = writer.Data() + ring + QByteArray(kLoggingTail, '\0');
    return true;
}

bool CNimLinkNVRServer::Serve(const CNimLMethod& request, CNimLMethod& response)
{
    Params in(request);
    Reply reply;
    switch (request.GetMethodID()) {
    case kRecipeInfo: {
        const uint32_t selector = in.U32(0);
        const uint32_t id = in.U32(1);
        CRcpInfoMediator* recipes = CRcpInfoMediator::GetInstance();
        // Tested before the parameters, so missing recipes are reported even for a malformed
        // request.
        if (!recipes) {
            reply.result = kNoRecipes;
        } else if (in.Ok()) {
            std::vector<uint8_t> buffer(kRecipeInfoBuffer);
            int length = 0;
            reply.result = static_cast<uint32_t>(recipes->GetRecipeInfoBytes(
                id, static_cast<uint8_t>(selector), buffer.data(), kRecipeInfoBuffer, length));
            // The description is sent only on result 0. The clamp keeps the reported length within
            // the buffer, so the copy cannot run past it.
            if (reply.result == 0)
                reply.BytesAndLength(Bytes(buffer.data(), static_cast<size_t>(std::clamp(length, 0, kRecipeInfoBuffer))));
        }
        break;
    }
    case kRecipeRead: {
        const uint32_t isFile = in.U32(0);
        const uint32_t id = in.U32(1);
        const uint32_t block = in.U32(2);
        CRcpInfoMediator* recipes = CRcpInfoMediator::GetInstance();
        if (!recipes) {
            reply.result = kNoRecipes;
        } else if (in.Ok()) {
            std::vector<uint8_t> data;
            uint64_t syncId = 0;
            reply.result = static_cast<uint32_t>(recipes->GetRecipeData(
                static_cast<int>(isFile), static_cast<int>(id), static_cast<int>(block), data, syncId));
            if (reply.result == 0) {
                reply.BytesAndLength(Bytes(data.data(), data.size()));
                platform::ByteWriter writer;
                writer.WriteU64(syncId);
                // Built by hand because Reply has no helper for this type: one unit of 8 bytes,
                // placed third after the data and its length.
                reply.params.push_back({kSyncIdType, 8, 1, writer.Data()});
            }
        }
        break;
    }
    case kRecipeWrite: {
        const uint32_t isFile = in.U32(0);
        const uint32_t id = in.U32(1);
        const uint32_t block = in.U32(2);
        const uint32_t length = in.U32(3);
        // The data may be longer than length but not shorter, and the id needs 8 bytes; otherwise
        // Ok turns false and SetRecipeData is not called.
        const std::span<const uint8_t> data = in.Bytes(4, length);
        const std::span<const uint8_t> sync = in.Bytes(5, 8);
        CRcpInfoMediator* recipes = CRcpInfoMediator::GetInstance();
        if (!recipes) {
            reply.result = kNoRecipes;
        } else if (in.Ok() && length <= static_cast<uint32_t>(INT32_MAX)) {
            reply.result = static_cast<uint32_t>(recipes->SetRecipeData(
                static_cast<int>(isFile), static_cast<int>(id), static_cast<int>(block), data.data(),
                static_cast<int>(length), qFromLittleEndian<uint64_t>(sync.data())));
            // The length is sent back whatever SetRecipeData answered; the result code tells the
            // outcome.
            reply.U32(length);
        }
        break;
    }
    case kLoggingRecord: {
        const uint32_t id = in.U32(0);
        QByteArray record;
        // An id above 255 is refused instead of cut, since 256 would turn into logging 0.
        if (!in.Ok() || id > 0xFF || !LoggingRecord(static_cast<uint8_t>(id), record))
            reply.result = kNoLogging;
        else
            reply.BytesAndLength(record);
        break;
    }
    case kHistoryAlarms: {
        const uint32_t start = in.U32(0);
        QByteArray data;
        CAlarmInfo* alarms = CAlarmInfo::GetInstance();
        CHistoryAlarmStorage* history = CHistoryAlarmStorage::GetInstance();
        // If either object is missing, the answer is empty data with a length of 0.
        if (in.Ok() && alarms && history) {
            const int count = alarms->GetGroupNameCount();
            // Two bytes and 8 for each group, so 3 groups make 26. The names go ahead of the
            // records, and are left out when there are no groups or the call fails.
            QByteArray names(2 + 8 * count, '\0');
            const int size = static_cast<int>(names.size());
            if (count > 0 && alarms->GetGroupNameBytes(reinterpret_cast<uint8_t*>(names.data()), size))
                data = names;
            QByteArray records;
            uint32_t length = 0;
            if (history->GetNVRRecordsBytes(static_cast<int>(start), records, length))
                data += records.left(static_cast<qsizetype>(length));
        }
        reply.BytesAndLength(data);
        break;
    }
    case LINK_NVRAM_READ_BLOCK: {
        const uint32_t offset = in.U32(0);
        const uint32_t length = in.U32(1);
        if (!in.Ok())
            break;
        CNVRAMManager* memory = CNVRAMManager::GetInstance();
        // A block longer than the memory cannot be read: it is answered as
        // one zero byte and no count, never as a buffer of its length.
        const bool fits = length <= kMemorySize;
        QByteArray block(fits ? static_cast<qsizetype>(length) : 1, '\0');
        const bool read = fits && memory && memory->Read(offset, block.data(), length);
        // Clears what a failed read may have left, so the answer is zeros with a count of 0. A
        // length of 0x100001 gives one zero byte and 0.
        if (!read)
            block.fill('\0');
        reply.Bytes(block);
        reply.U32(read ? length : 0);
        break;
    }
    // Returns before Fill, so the response method stays without result and parameters.
    default:
        return false;
    }
    Fill(response, reply);
    return true;
}
