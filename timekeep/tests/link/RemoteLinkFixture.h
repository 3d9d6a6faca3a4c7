#pragma once

#include "kernit/system/HWWrap.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "meshwire/NimLMethod.h"
#include "meshwire/NimLPayloadInfo.h"
#include "platform/ByteReader.h"
#include "platform/Folders.h"
#include "testsupport/DeviceCodeWriter.h"
#include "timekeep/link/NimLinkScheduler.h"
#include "timekeep/link/SchNimLinkClient.h"
#include "timekeep/link/SchNimLinkServer.h"
#include "timekeep/tests/DeviceStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

inline constexpr uint32_t Loopback(uint8_t host) { return 0x7F000000u | host; }

// The remote schedule link on loopback: the link manager, the scheduler
// serving the device store, and a client endpoint of the test's own. Each
// test serves on an address of its own at port 9029.
class RemoteLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hardware library is not beside the program: its network texts stay empty.
        ASSERT_TRUE(m_noLibrary.isValid());
        platform::SetProgramDirForTesting(m_noLibrary.path());
        CTimekeepDevices::SetCurrent(&store);
        links = CNimLLinkManager::Instance();
        links->Init();
    }
    void TearDown() override
    {
        CloseClient();
        CNimLinkScheduler::ResetForTesting();
        CNimLLinkManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        CTimekeepDevices::SetCurrent(nullptr);
        platform::SetProgramDirForTesting({});
    }

    // A standalone scheduler serving at address:9029 the stations listed.
    CNimLinkScheduler* Serve(uint32_t address, const std::vector<uint32_t>& targets)
    {
        CNimLinkScheduler* scheduler = CNimLinkScheduler::Instance();
        for (uint32_t target : targets)
            scheduler->AddTargetNode({1, target, 0});
        scheduler->Init();
        server = {1, address, LINK_PANEL_PORT};
        scheduler->SetMyNode(server);
        scheduler->Resume();
        return scheduler;
    }

    // The test's client endpoint at address, on a port of the system's choice.
    void OpenClient(uint32_t address)
    {
        client = std::make_unique<CSchNimLinkClient>();
        ASSERT_EQ(links->OpenLink(LINK_TYPE_UDP, 3, address, 0, m_clientLink), 0);
        client->SetLinkKey(m_clientLink);
        client->SetMyNode({1, address, static_cast<uint16_t>(m_clientLink & 0xFFFF)});
        client->EnableReceivePayload();
        ASSERT_EQ(links->RegisterAppCallback(CNimLinkScheduler::ClientKey(),
                                             &CNimLApp::sCallbackNotify, client.get()),
                  0);
        links->StartServer();
    }
    void CloseClient()
    {
        if (!client)
            return;
        client->DisableReceivePayload();
        links->DeregisterAppCallback(CNimLinkScheduler::ClientKey());
        links->CloseLink(m_clientLink);
        client.reset();
    }

    // Sends one request holding the methods (taken) and waits for its answer.
    std::unique_ptr<CNimLPayloadInfo> Ask(const std::vector<CNimLMethod*>& methods)
    {
        CNimLPayloadInfo* request = client->CreateRequest(server, methods.front());
        for (size_t i = 1; i < methods.size(); ++i)
            request->GetCIDInfo()->AddMethod(methods[i]);
        CNimLPayloadInfo* response = nullptr;
        const int result = client->SendReceive(m_clientLink, request, 5000, 2, response);
        delete request;
        EXPECT_EQ(result, LINK_RESULT_OK);
        return std::unique_ptr<CNimLPayloadInfo>(response);
    }

    // The answer's method i, its return value and its data parameters.
    static const CNimLMethod* Method(const std::unique_ptr<CNimLPayloadInfo>& answer, int i)
    {
        return answer ? answer->GetCIDInfo()->GetMethod(i) : nullptr;
    }
    static uint32_t Result(const CNimLMethod* method)
    {
        const CNimLParam* result = method ? method->GetReturnParameter() : nullptr;
        if (!result || result->GetDataSize() != 4)
            return 0xFFFFFFFFu;
        platform::ByteReader in(result->GetData(), 4);
        return in.ReadU32();
    }
    static std::vector<uint8_t> Data(const CNimLMethod* method, int index)
    {
        const CNimLParam* param = method ? method->GetParameter(index) : nullptr;
        if (!param || !param->GetData())
            return {};
        return {param->GetData(), param->GetData() + param->GetDataSize()};
    }

    static CDeviceInfo Word(uint32_t address, uint16_t size = 2, bool internal = false)
    {
        return testsupport::MakeDevice(internal ? 0 : 1, 0, 1, DEV_TYPE_WORD, address, size,
                                       internal);
    }

    DeviceStore store;
    CNimLLinkManager* links = nullptr;
    std::unique_ptr<CSchNimLinkClient> client;
    _tagCONN_SETTING server;

private:
    QTemporaryDir m_noLibrary;
    uint64_t m_clientLink = 0;
};
