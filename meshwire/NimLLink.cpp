/*
 * Merges the content ranges of arriving fragments to count a payload's covered bytes, and gives
 * links default operations that touch no socket. A link owns its reassembly records and each
 * record owns its partly merged payload, so destroying a link frees unfinished payloads too.
 */
#include "meshwire/NimLLink.h"

#include "meshwire/NimLPayloadInfo.h"
#include "platform/Clock.h"

// Still null if no fragment was merged, which delete accepts.
ReassemblyRecord::~ReassemblyRecord() { delete merged; }

uint32_t ReassemblyRecord::Cover(uint32_t offset, uint32_t size)
{
    uint64_t start = offset;
    uint64_t end = static_cast<uint64_t>(offset) + size;
    // Fold every range that overlaps or touches [start, end) into it.
    auto it = covered.upper_bound(static_cast<uint32_t>(start));
    // Stored ranges neither overlap nor touch, so only the nearest one starting at or before start
    // can reach it.
    if (it != covered.begin() && std::prev(it)->second >= start)
        --it;
    // With 0-100 and 200-300 stored, offset 100 and size 100 absorb both, leaving 0-300 and a
    // result of 300.
    while (it != covered.end() && it->first <= end) {
        start = std::min<uint64_t>(start, it->first);
        end = std::max<uint64_t>(end, it->second);
        it = covered.erase(it);
    }
    covered.emplace(static_cast<uint32_t>(start), static_cast<uint32_t>(end));
    uint64_t sum = 0;
    for (const auto& [s, e] : covered)
        sum += e - s;
    return static_cast<uint32_t>(sum);
}

CNimLLink::CNimLLink() : m_createdTick(platform::CurrentClock().TickCount()) {}

CNimLLink::~CNimLLink() { DeleteReassemblies(); }

void CNimLLink::DeleteReassemblies()
{
    m_reassembly.clear();
}

int CNimLLink::Open(uint16_t, uint64_t, uint16_t) { return -1; }
void CNimLLink::Close() {}
int CNimLLink::ReceiveData() { return 0; }
int CNimLLink::SendData(CNimLPayloadInfo*) { return 0; }
void CNimLLink::StartServer() {}
void CNimLLink::StopServer() {}
bool CNimLLink::TryTakeReading(platform::Event*) { return false; }
void CNimLLink::StopWanting(platform::Event*) {}
int CNimLLink::ReadOnce(uint32_t) { return -1; }
void CNimLLink::GiveUpReading() {}
void CNimLLink::WakeReading() {}

bool CNimLLink::IsIdleTimeOver(uint32_t ms) const
{
    // Exactly ms elapsed still gives false.
    return platform::CurrentClock().TickCount() - m_createdTick > ms;
}
