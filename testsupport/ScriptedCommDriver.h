#pragma once

#include "wireport/CommDriver.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace testsupport {

// A driver that plays a device from a script: every frame sent is recorded,
// and when it is the one the next step expects, that step's answer becomes
// available to Receive, one chunk per call (so a test can deliver an answer in
// pieces, say nothing, or raise a line error). Thread-safe, so a collector's
// scan thread can talk to it while the test waits for its frames.
class ScriptedCommDriver : public CCommDriver {
public:
    struct Chunk {
        std::vector<uint8_t> bytes;
        bool lineError = false;  // Receive answers -1 for this chunk
    };
    struct Step {
        std::vector<uint8_t> request;  // empty: any frame
        std::vector<Chunk> answer;     // empty: the device stays silent
    };

    ScriptedCommDriver() = default;
    ~ScriptedCommDriver() override;

    // Appends a step whose answer comes in one piece (or not at all when empty).
    void Expect(std::vector<uint8_t> request, std::vector<uint8_t> answer);
    // Appends a step with an answer in the given chunks.
    void ExpectChunks(std::vector<uint8_t> request, std::vector<Chunk> answer);
    // Makes the next `count` Opens fail (return 0).
    void FailOpens(int count);
    // Makes the next Send fail (return -1) without consuming a step.
    void FailNextSend();

    int Open() override;
    int Close() override;
    int Receive(uint8_t* buffer, uint32_t size) override;
    int Send(uint8_t* data, uint32_t length) override;

    std::vector<std::vector<uint8_t>> Sent() const;
    // Frames sent that the script did not expect at that point.
    std::vector<std::vector<uint8_t>> Unexpected() const;
    // True when every step was played and every answer chunk taken.
    bool ScriptDone() const;
    int OpenCount() const;
    // Waits (in real time, at most timeoutMs) until `count` frames were sent.
    bool WaitForSends(size_t count, uint32_t timeoutMs = 10000) const;

    // Lets a test reach the protected hand-over to the data-received function,
    // as a driver serving another device does when a request arrives.
    void DeliverRequest(uint8_t* data, int length, uint8_t* answer, int& answerLength)
    {
        OnReceivedData(data, length, answer, answerLength);
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_sentCv;
    std::deque<Step> m_script;
    std::deque<Chunk> m_pending;
    std::vector<std::vector<uint8_t>> m_sent;
    std::vector<std::vector<uint8_t>> m_unexpected;
    int m_failOpens = 0;
    bool m_failNextSend = false;
    int m_openCount = 0;
};

}  // namespace testsupport
