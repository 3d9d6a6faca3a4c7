/*
 * Plays the device's side of an exchange from two queues. A Send that matches the front of
 * m_script pops that step and moves its answer chunks to m_pending, where Receive collects them. A
 * frame that does not match is also kept in m_unexpected and leaves the step in place. The methods
 * take m_mutex around this state, so the test can queue steps and read results while another
 * thread sends and receives.
 */
#include "testsupport/ScriptedCommDriver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace testsupport {

ScriptedCommDriver::~ScriptedCommDriver() = default;

void ScriptedCommDriver::Expect(std::vector<uint8_t> request, std::vector<uint8_t> answer)
{
    std::vector<Chunk> chunks;
    // An empty answer queues no chunk at all; an empty chunk would keep ScriptDone false until a
    // Receive had taken it.
    if (!answer.empty())
        chunks.push_back({std::move(answer), false});
    ExpectChunks(std::move(request), std::move(chunks));
}

void ScriptedCommDriver::ExpectChunks(std::vector<uint8_t> request, std::vector<Chunk> answer)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back({std::move(request), std::move(answer)});
}

void ScriptedCommDriver::FailOpens(int count)
{
    std::lock_guard lock(m_mutex);
    m_failOpens = count;
}

void ScriptedCommDriver::FailNextSend()
{
    std::lock_guard lock(m_mutex);
    m_failNextSend = true;
}

int ScriptedCommDriver::Open()
{
    std::lock_guard lock(m_mutex);
    ++m_openCount;
    // Failed attempts are counted too: after FailOpens(2), the third Open is the first to succeed
    // and OpenCount is then 3.
    if (m_failOpens > 0) {
        --m_failOpens;
        return 0;
    }
    m_bOpened = 1;
    return 1;
}

int ScriptedCommDriver::Close()
{
    std::lock_guard lock(m_mutex);
    // Unread chunks and unplayed steps stay queued, so they are still there after the next Open.
    m_bOpened = 0;
    return 1;
}

int ScriptedCommDriver::Send(uint8_t* data, uint32_t length)
{
    std::lock_guard lock(m_mutex);
    // Checked before the armed failure, so a Send on a closed driver leaves that failure for a
    // later one. Neither case records the frame.
    if (!m_bOpened)
        return 0;
    if (m_failNextSend) {
        m_failNextSend = false;
        return -1;
    }
    std::vector<uint8_t> frame(data, data + length);
    m_sent.push_back(frame);
    // Only the front step is compared, so frames must come in the order the steps were added.
    if (!m_script.empty() && (m_script.front().request.empty() || m_script.front().request == frame)) {
        for (Chunk& c : m_script.front().answer)
            m_pending.push_back(std::move(c));
        m_script.pop_front();
    } else {
        m_unexpected.push_back(frame);
    }
    m_sentCv.notify_all();
    return static_cast<int>(length);
}

int ScriptedCommDriver::Receive(uint8_t* buffer, uint32_t size)
{
    std::lock_guard lock(m_mutex);
    if (!m_bOpened || m_pending.empty())
        return 0;
    Chunk& chunk = m_pending.front();
    // The error takes the whole chunk with it; bytes stored in it are not delivered.
    if (chunk.lineError) {
        m_pending.pop_front();
        return -1;
    }
    // A chunk larger than the caller's room is handed out over several calls.
    const size_t n = std::min<size_t>(size, chunk.bytes.size());
    if (n > 0)
        std::memcpy(buffer, chunk.bytes.data(), n);
    // With room for 4 bytes, a 10-byte chunk comes out as 4, 4 and 2, and leaves the queue with
    // the last piece.
    chunk.bytes.erase(chunk.bytes.begin(), chunk.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (chunk.bytes.empty())
        m_pending.pop_front();
    return static_cast<int>(n);
}

std::vector<std::vector<uint8_t>> ScriptedCommDriver::Sent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

std::vector<std::vector<uint8_t>> ScriptedCommDriver::Unexpected() const
{
    std::lock_guard lock(m_mutex);
    return m_unexpected;
}

bool ScriptedCommDriver::ScriptDone() const
{
    std::lock_guard lock(m_mutex);
    return m_script.empty() && m_pending.empty();
}

int ScriptedCommDriver::OpenCount() const
{
    std::lock_guard lock(m_mutex);
    return m_openCount;
}

bool ScriptedCommDriver::WaitForSends(size_t count, uint32_t timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The count runs over the driver's whole life, unexpected frames included, so frames sent
    // before the call satisfy it at once. A time-out returns false.
    return m_sentCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_sent.size() >= count; });
}

}  // namespace testsupport
