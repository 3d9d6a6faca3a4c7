/*
 * Walks the debugger singleton through its life: calls before Init, queueing while a worker waits,
 * Close, and the reset that removes the instance.
 */
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkDebugger.h"

#include <gtest/gtest.h>

#include <thread>

TEST(LinkDebugger, QueuesBlocksUntilCloseAndItsThreadEndsOnStop)
{
    CNimLLinkDebugger* d = CNimLLinkDebugger::Instance();
    EXPECT_EQ(CNimLLinkDebugger::GetInstance(), d);
    EXPECT_EQ(d->Start(), -1);
    d->SendDebugPayload();  // before Init there is nothing to wait for
    d->Init();
    EXPECT_EQ(d->Start(), -1);
    EXPECT_EQ(d->Stop(), -1);

    uint32_t exitCode = 0;
    std::thread worker([&] { exitCode = CNimLLinkDebugger::sSendDebugPayload(d); });
    const uint8_t bytes[3] = {1, 2, 3};
    // Three written blocks and one received block make the four counted below.
    for (int i = 0; i < 3; ++i)
        d->SetWritePayload(bytes, sizeof bytes);
    d->SetReceivePayload(bytes, sizeof bytes);
    EXPECT_EQ(d->GetQueuedCount(), 4u);  // the waiting thread leaves the queue alone
    // Close must come before the join, since it is what ends the worker's wait.
    d->Close();
    worker.join();
    EXPECT_EQ(exitCode, LINK_DEBUGGER_EXIT);
    EXPECT_EQ(d->GetQueuedCount(), 0u);
    CNimLLinkDebugger::ResetForTesting();
    EXPECT_EQ(CNimLLinkDebugger::GetInstance(), nullptr);
}
