// The PC's NVRAM and file servers against the program's link client, on
// loopback: each server listens on its own 127.0.0.x address at the panel
// port, as a panel would.

#include "farview/linkserver/NimLinkFileServer.h"
#include "fuzz/LinkServerFuzzDriver.h"
#include "fuzz/RegressionInputs.h"
#include "farview/linkserver/NimLinkNVRServer.h"
#include "farview/session/NimLinkDataClient.h"
#include "farview/tests/LocalFiles.h"
#include "farview/tests/MirrorEnvironment.h"
#include "include/LinkMethods.h"
#include "include/PathType.h"
#include "kadkit/MainWindow.h"
#include "kernit/backup/DocBuilderScrBK.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/SafeBackupManager.h"
#include "kernit/security/Encryption.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/services/CommManager.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLCIDInfo.h"
#include "meshwire/NimLLinkManager.h"
#include "meshwire/NimLMethod.h"
#include "meshwire/NimLParam.h"
#include "meshwire/NimLPayloadFactory.h"
#include "meshwire/NimLPayloadInfo.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "testsupport/SeedDump.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;

// ORs the last octet onto the loopback network in host order, so Loopback(41) is 0x7F000029.
constexpr uint32_t Loopback(uint8_t last) { return 0x7F000000u | last; }
// The address the client's datagrams to a loopback server come from.
constexpr uint32_t kClientNode = Loopback(1);
// Generous, since a test that gets its answer never waits this long. The test that expects silence
// passes 300 of its own instead.
constexpr uint32_t kTimeoutMs = 5000;

// Byte i is i * 7 + seed cut to eight bits, so seed 3 gives 3, 10, 17 and so on. As 7 is odd the
// run repeats only after 256 bytes, and a block copied from an offset that is a little wrong will
// not compare equal.
QByteArray Pattern(int size, uint8_t seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + seed);
    return bytes;
}

// Two bytes for each UTF-16 code unit in the host's byte order, with no terminating zero. The
// requests send the length in bytes, size() * 2, as a parameter ahead of such a path.
QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// An endpoint that sends hand-made requests from an address of its own and
// keeps the answer's first method.
class RawRequester : public CNimLApp {
public:
    // The instance is the low byte of the port: 15500 is 0x3C8C, which gives 0x8C. Requesters in
    // one link manager therefore need ports that differ in that byte, or their endpoint ids would
    // be the same.
    RawRequester(CNimLLinkManager* manager, uint32_t address, uint16_t port)
        : m_manager(manager), m_address(address), m_instance(static_cast<uint8_t>(port))
    {
        // EXPECT rather than ASSERT here and below, because a fatal assertion returns from its
        // function, which a constructor does not allow.
        EXPECT_EQ(manager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, address, port, m_linkKey), 0);
        m_port = port;
        m_endpoint = CNimLLinkManager::sGenerateAppInstanceID(LINK_CCODE_REMOTE, LINK_CLASS_REMOTE_CLIENT, 1, m_instance);
        // The manager is given a bare pointer to this object, so the object must stay where it is
        // and must deregister before it dies.
        EXPECT_EQ(manager->RegisterAppCallback(m_endpoint, &CNimLApp::sCallbackNotify, this), 0);
        manager->StartServer();
        EnableReceivePayload();
    }
    ~RawRequester() override
    {
        // Undoes the constructor from the receiving end back: no more payloads, then no more
        // callbacks to this object, and the link closed last.
        DisableReceivePayload();
        m_manager->DeregisterAppCallback(m_endpoint);
        m_manager->CloseLink(m_linkKey);
    }

    struct Param {
        uint8_t typeId;
        QByteArray data;
    };
    // The answer's return value and parameters; LINK_RESULT_TIMEOUT when none came.
    int Ask(uint32_t server, uint16_t classId, uint16_t methodId, const std::vector<Param>& params,
            std::vector<QByteArray>& answer, uint32_t timeoutMs = kTimeoutMs)
    {
        CNimLPayloadFactory factory;
        // The source fields repeat those of m_endpoint, so the answer can find its way back to
        // this object. The destination's code, class and two ones are those from which StartServer
        // builds a server's endpoint id.
        std::unique_ptr<CNimLPayloadInfo> request(factory.CreatePayload(
            LINK_TYPE_UDP, m_address, m_port, LINK_CCODE_REMOTE, LINK_CLASS_REMOTE_CLIENT, 1, m_instance, LINK_TYPE_UDP,
            server, LINK_PANEL_PORT, LINK_CCODE_RUNTIME, classId, 1, 1));
        CNimLMethod* method = factory.CreateMethod(methodId, LINK_METHOD_SUB_DEFAULT);
        // A request without parameters, such as the one for the device record, leaves the method's
        // count as the factory made it.
        if (!params.empty())
            method->SetParameterCount(static_cast<int>(params.size()));
        for (size_t i = 0; i < params.size(); ++i)
            method->InsertParameter(static_cast<int>(i),
                                    factory.CreateParameter(LINK_DCODE_BASIC, params[i].typeId,
                                                            static_cast<uint32_t>(params[i].data.size()), 1,
                                                            reinterpret_cast<const uint8_t*>(params[i].data.constData())));
        request->GetCIDInfo()->AddMethod(method);
        // Every hand-made request is a seed of the servers' fuzzer.
        std::vector<QByteArray> seedParams;
        for (const Param& p : params)
            seedParams.push_back(p.data);
        // The seed holds which of the two servers is meant, the method id and the raw parameter
        // bytes; the type ids are left out. It is dumped before the request is sent, so a request
        // that gets no answer is kept too.
        const std::vector<uint8_t> seed = linkserverfuzz::Encode(classId == LINK_CLASS_FILE, methodId, seedParams);
        testsupport::DumpSeed("link_server_request", seed.data(), seed.size());
        CNimLPayloadInfo* response = nullptr;
        const int sent = SendReceive(m_linkKey, request.get(), timeoutMs, 0, response);
        if (sent != LINK_RESULT_OK)
            return sent;
        // Takes over the response, so that it is freed on each return path below.
        std::unique_ptr<CNimLPayloadInfo> owned(response);
        const CNimLMethod* got = response->GetCIDInfo()->GetMethod(0);
        const CNimLParam* ret = got ? got->GetReturnParameter() : nullptr;
        // The return value is read as four bytes at the end, so a shorter one, or an answer
        // without a method, counts as an error.
        if (!ret || ret->GetDataSize() < 4)
            return LINK_RESULT_ERROR;
        // Cleared only once the answer is known to be usable. After a time-out or an error the
        // caller's vector still holds what it held before.
        answer.clear();
        for (int i = 0; i < got->GetParameterCount(); ++i) {
            const CNimLParam* p = got->GetParameter(i);
            answer.emplace_back(reinterpret_cast<const char*>(p->GetData()), static_cast<qsizetype>(p->GetDataSize()));
        }
        // The cast makes a word with its top bit set negative: 0xFFFFFFFF comes back as -1.
        return static_cast<int>(qFromLittleEndian<uint32_t>(ret->GetData()));
    }

private:
    CNimLLinkManager* m_manager;
    uint32_t m_address;
    // Low byte of the port; part of both the endpoint id and each request's source.
    uint8_t m_instance;
    uint16_t m_port = 0;
    uint64_t m_linkKey = 0;
    uint64_t m_endpoint = 0;
};

RawRequester::Param U32(uint32_t value)
{
    platform::ByteWriter w;
    w.WriteU32(value);
    return {LINK_TYPE_DWORD, w.Data()};
}

RawRequester::Param Text(const QString& text) { return {LINK_TYPE_WSTRING, Utf16(text)}; }

// A mirror of the test's own, the link manager, and the servers on their addresses.
class LinkServerTest : public MirrorEnvironment {
protected:
    void SetUp() override
    {
        // The mirror comes first, then the singletons are reset so that nothing of an earlier test
        // carries over. The link manager is fetched only after its reset, and that pointer is the
        // one handed to the clients, requesters and servers.
        MirrorEnvironment::SetUp();
        CNimLLinkManager::ResetForTesting();
        CNimLinkDataClient::ResetCountersForTesting();
        CCommManager::ResetForTesting();
        m_manager = CNimLLinkManager::Instance();
        m_manager->Init();
    }
    void TearDown() override
    {
        // Clients and requesters go first, because a requester's destructor still calls the link
        // manager. Resetting the manager before this would leave them with a pointer to use too
        // late.
        m_clients.clear();
        m_requesters.clear();
        // For each server the pair holds the endpoint id first and the link key second. The server
        // is stopped, then loses its callback, then its link.
        for (auto& [server, key] : m_servers) {
            server->Stop();
            m_manager->DeregisterAppCallback(key.first);
            m_manager->CloseLink(key.second);
        }
        // Frees the servers only now, when the link manager no longer has a callback with a
        // pointer to one of them.
        m_servers.clear();
        CNimLLinkManager::ResetForTesting();
        CCommManager::ResetForTesting();
        CNVRAMManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        MirrorEnvironment::TearDown();
    }

    // Opens the server's link on 127.0.0.<last>, registers it and starts it
    // for the client's node.
    template <typename Server>
    Server& StartServer(uint8_t last, uint16_t classId)
    {
        // The server is held by a local pointer until it is running, while the link manager
        // already has its bare address from the registration. The EXPECT checks do not stop the
        // setup, so a failed link shows here first and then as time-outs in the test.
        auto server = std::make_unique<Server>();
        uint64_t linkKey = 0;
        EXPECT_EQ(m_manager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(last),
                                      LINK_PANEL_PORT, linkKey),
                  0);
        const uint64_t endpoint = CNimLLinkManager::sGenerateAppInstanceID(LINK_CCODE_RUNTIME, classId, 1, 1);
        EXPECT_EQ(m_manager->RegisterAppCallback(endpoint, &CNimLApp::sCallbackNotify, server.get(),
                                                 LinkDelivery::direct),
                  0);
        // The link and the one peer to be answered are set before Start, so the server does not
        // begin without them. Requests from an address other than kClientNode stay unanswered,
        // which OnlyTheNodeOfTheLinkIsAnswered checks.
        server->SetLinkKey(linkKey);
        server->SetPeerAddress(kClientNode);
        m_manager->StartServer();
        server->Start();
        // Taken before the pointer is moved into the list. The move changes the owner and not the
        // object's address, so the reference holds until TearDown.
        Server& ref = *server;
        m_servers.emplace_back(std::unique_ptr<CAbstractNimLAPPSvr>(std::move(server)), std::make_pair(endpoint, linkKey));
        return ref;
    }

    // Makes a client that talks to the server at the given last octet. The list holds pointers, so
    // the reference returned stays good when a test adds further clients.
    CNimLinkDataClient& Client(uint8_t last)
    {
        auto client = std::make_unique<CNimLinkDataClient>();
        EXPECT_TRUE(client->Init(m_manager));
        client->SetPanelAddress(Loopback(last));
        client->SetLocalAddress(kClientNode);
        client->SetTimeout(kTimeoutMs);
        // No second try: a request that fails is reported at once, and one that gets no answer
        // costs a single time-out.
        client->SetRetryCount(0);
        m_clients.push_back(std::move(client));
        return *m_clients.back();
    }

    // Each test passes a port of its own, whose low byte also becomes the requester's instance.
    // TearDown closes the link again.
    RawRequester& Requester(uint32_t address, uint16_t port)
    {
        m_requesters.push_back(std::make_unique<RawRequester>(m_manager, address, port));
        return *m_requesters.back();
    }

    void WriteFile(const QString& rest, const QByteArray& bytes) { WriteLocal(Local(rest), bytes); }

    CNimLLinkManager* m_manager = nullptr;
    // Each server with its endpoint id and its link key, both needed to take it down.
    std::vector<std::pair<std::unique_ptr<CAbstractNimLAPPSvr>, std::pair<uint64_t, uint64_t>>> m_servers;
    std::vector<std::unique_ptr<CNimLinkDataClient>> m_clients;
    std::vector<std::unique_ptr<RawRequester>> m_requesters;
};

TEST_F(LinkServerTest, FileListsAreRelativeToTheirFolderAndBlocksCopyTheFile)
{
    StartServer<CNimLinkFileServer>(41, LINK_CLASS_FILE);
    CNimLinkDataClient& client = Client(41);
    // Large enough to need more than one block, so the offsets of the later blocks are tested as
    // well.
    const QByteArray big = Pattern(40000, 3);
    WriteFile(QStringLiteral("/FlashDisk/Backup/a.csv"), big);
    WriteFile(QStringLiteral("/FlashDisk/Backup/Sub/b.csv"), "bee");

    std::vector<CFileInfo> files;
    ASSERT_EQ(client.GetFileList(QStringLiteral("\\FlashDisk\\Backup\\"), files), 0);
    // The list goes down into subfolders: both the file in the folder and the one in Sub are
    // counted.
    ASSERT_EQ(files.size(), 2u);
    // The client puts the folder in front of each name it got: the names came relative.
    EXPECT_EQ(files[0].m_strPath, QStringLiteral("\\FlashDisk\\Backup\\a.csv"));
    EXPECT_EQ(files[0].m_dwSize, 40000u);
    EXPECT_EQ(files[1].m_strPath, QStringLiteral("\\FlashDisk\\Backup\\Sub\\b.csv"));

    // Three blocks, byte for byte.
    const QString copy = Root() + QStringLiteral("/copy.csv");
    // The client is told the size by its caller, here the one the list gave for this file.
    ASSERT_EQ(client.ReadFile(files[0].m_strPath, 40000, copy), 0);
    EXPECT_EQ(ReadLocal(copy), big);
    // A block past the file's end is refused with result 1, and nothing is written.
    const QString past = Root() + QStringLiteral("/past.csv");
    EXPECT_EQ(client.ReadFile(files[1].m_strPath, 4, past), 1);
    // The file holds "bee", three bytes, and four were asked for. The refusal must come before the
    // local copy is created.
    EXPECT_FALSE(QFile::exists(past));
}

TEST_F(LinkServerTest, FolderListKeepsTheClientsPositions)
{
    StartServer<CNimLinkFileServer>(42, LINK_CLASS_FILE);
    CNimLinkDataClient& client = Client(42);
    std::vector<QString> folders;
    ASSERT_EQ(client.GetFolderList(folders), 0);
    // Entries 0 to 8 in the order the client expects. The client goes by position alone, so a
    // folder that moved would be taken for another.
    const int types[] = {PATH_IMAGE, PATH_FONT, PATH_BACKUPFILE, PATH_SOUND, PATH_ALARM, PATH_LOGGING,
                         PATH_RECIPE, PATH_SCRIMG, PATH_MEMO};
    // The count is checked first, which keeps the fixed indexes 9 and 12 below within the list.
    ASSERT_EQ(folders.size(), 13u);
    for (size_t i = 0; i < std::size(types); ++i)
        EXPECT_EQ(folders[i], CProductInfo::PathText(types[i])) << i;
    // No recipes loaded: the recipe-file folder is an empty entry.
    EXPECT_EQ(folders[9], QString());
    EXPECT_EQ(folders[12], CProductInfo::PathText(PATH_ULOG));
}

TEST_F(LinkServerTest, NothingOutsideTheMirrorIsListedReadOrWritten)
{
    StartServer<CNimLinkFileServer>(43, LINK_CLASS_FILE);
    CNimLinkDataClient& client = Client(43);
    RawRequester& raw = Requester(kClientNode, 15500);
    // Beside the mirror: a file a path may try to reach.
    const QString outside = QFileInfo(Root()).path() + QStringLiteral("/secret.txt");
    {
        // The stream is closed by the end of this block, so the content is on disk before the
        // server is asked for it.
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }
    WriteFile(QStringLiteral("/FlashDisk/in.txt"), "inside");
    // A link inside the mirror that points out of it.
    ASSERT_TRUE(QFile::link(outside, Local(QStringLiteral("/FlashDisk/link.txt"))));

    // Three ways out of the mirror: steps to the parent folder, a drive letter, and a link whose
    // own name lies inside while its target does not.
    const QString refused[] = {
        QStringLiteral("\\FlashDisk\\..\\..\\secret.txt"),
        QStringLiteral("D:\\secret.txt"),
        QStringLiteral("\\FlashDisk\\link.txt"),
    };
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        const QString copy = Root() + QStringLiteral("/copy.txt");
        // Six is the exact length of "secret". A read past a file's end also gives result 1, so a
        // wrong size here would hide a path that was let through.
        EXPECT_EQ(client.ReadFile(path, 6, copy), 1);
        EXPECT_FALSE(QFile::exists(copy));
        // A write there creates nothing: result 11.
        std::vector<QByteArray> answer;
        // The six zero bytes are the write header with creation 0, which replaces an existing
        // file, and the flag is 1. Nothing but the path can therefore be the reason for the
        // refusal. The 3 is the length of "new".
        EXPECT_EQ(raw.Ask(Loopback(43), LINK_CLASS_FILE, LINK_FILE_WRITE,
                          {U32(1), {LINK_TYPE_BYTE, QByteArray(6, '\0')}, U32(3), {LINK_TYPE_BYTE, "new"},
                           U32(static_cast<uint32_t>(path.size() * 2)), Text(path)},
                          answer),
                  11);
    }
    // The writes aimed at this file by way of the parent steps and the link must not have changed
    // it.
    EXPECT_EQ(ReadLocal(outside), QByteArray("secret"));
    std::vector<CFileInfo> files;
    // A list differs from a read here: the call succeeds with result 0, and the list is empty.
    EXPECT_EQ(client.GetFileList(QStringLiteral("\\FlashDisk\\..\\"), files), 0);
    EXPECT_TRUE(files.empty());
    // The path inside is read.
    const QString copy = Root() + QStringLiteral("/copy.txt");
    // The same client, server and size as in the refused reads, so those failed because of their
    // paths.
    ASSERT_EQ(client.ReadFile(QStringLiteral("\\FlashDisk\\in.txt"), 6, copy), 0);
    EXPECT_EQ(ReadLocal(copy), QByteArray("inside"));
}

TEST_F(LinkServerTest, WritesCreateReplaceOrRefuseAsTheHeaderSays)
{
    StartServer<CNimLinkFileServer>(44, LINK_CLASS_FILE);
    RawRequester& raw = Requester(kClientNode, 15501);
    const QString path = QStringLiteral("\\FlashDisk\\w.dat");
    // Builds the six-byte header from three words, a zero, the creation and the attributes, and
    // sends it with the flag, the data and the path, each of the three blocks preceded by its
    // length in bytes.
    const auto write = [&](uint32_t flag, uint16_t creation, uint16_t attributes, const QByteArray& data) {
        platform::ByteWriter header;
        header.WriteU16(0);
        header.WriteU16(creation);
        header.WriteU16(attributes);
        std::vector<QByteArray> answer;
        return raw.Ask(Loopback(44), LINK_CLASS_FILE, LINK_FILE_WRITE,
                       {U32(flag), {LINK_TYPE_BYTE, header.Data()}, U32(static_cast<uint32_t>(data.size())),
                        {LINK_TYPE_BYTE, data}, U32(static_cast<uint32_t>(path.size() * 2)), Text(path)},
                       answer);
    };
    // The rows run in order on one file, and each starts from what the row before left. Creation 1
    // makes a new file and gives result 10 if there is one already, while creation 0 replaces it.
    // The last row reports success although the content stays "second".
    const struct {
        const char* what;
        uint32_t flag;
        uint16_t creation;
        uint16_t attributes;
        QByteArray data;
        int result;
        QByteArray after;
    } cases[] = {
        {"a new file", 1, 1, 0, "first", 0, "first"},
        {"create-new over an existing file", 1, 1, 0, "second", 10, "first"},
        {"replace", 1, 0, 0, "second", 0, "second"},
        {"a write flag of 0 writes nothing", 0, 0, 0, "third", 0, "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(write(c.flag, c.creation, c.attributes, c.data), c.result);
        EXPECT_EQ(ReadLocal(Local(QStringLiteral("/FlashDisk/w.dat"))), c.after);
    }
    // Read-only is the one attribute a file here takes.
    EXPECT_EQ(write(1, 0, 0x01, "last"), 0);
    // Attribute 0x01 shows on the local file as a missing write permission for the owner.
    EXPECT_FALSE(QFile::permissions(Local(QStringLiteral("/FlashDisk/w.dat"))) & QFile::WriteOwner);
}

TEST_F(LinkServerTest, TheDeviceRecordIs172BytesAndCarriesTheEngineState)
{
    StartServer<CNimLinkFileServer>(45, LINK_CLASS_FILE);
    RawRequester& raw = Requester(kClientNode, 15502);
    // Both states are set before the request, since the record is expected to show them at the
    // time it is asked for.
    CCommManager::GetInstance()->SetEngineState(CCommManager::kProjectDownload);
    CCommManager::GetInstance()->SetEngineState(CCommManager::kRunRunning);
    std::vector<QByteArray> answer;
    ASSERT_EQ(raw.Ask(Loopback(45), LINK_CLASS_FILE, LINK_FILE_DEVICE_INFO, {}, answer), 0);
    // The answer is the record's size as a parameter of its own, followed by the record.
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(answer[0].constData()), 172u);
    const QByteArray& record = answer[1];
    ASSERT_EQ(record.size(), 172);
    // Walks the record by offset: its own size at 0, then 2100 at 2, 22 at 4, 0x108 at 8, 100 at
    // 16 and 1 at 124. The skipped fields and the 44 bytes after the last one read are not
    // checked.
    platform::ByteReader r(reinterpret_cast<const uint8_t*>(record.constData()), 172);
    EXPECT_EQ(r.ReadU16(), 172u);
    EXPECT_EQ(r.ReadU16(), 2100u);
    EXPECT_EQ(r.ReadU16(), 22u);
    r.Skip(2);
    EXPECT_EQ(r.ReadU16(), 0x108u);
    r.Skip(2 + 4);
    EXPECT_EQ(r.ReadU32(), 100u);
    // From offset 20 this passes 4 + 100 bytes, which brings the next read to 124.
    r.Skip(4 + 100);
    EXPECT_EQ(r.ReadU32(), 1u);
}

TEST_F(LinkServerTest, SpecialFilesAndTheRemoteUserRecordDecipheredInMemory)
{
    StartServer<CNimLinkFileServer>(46, LINK_CLASS_FILE);
    CNimLinkDataClient& client = Client(46);
    // Two bytes are set so that the deciphered record can be told from a block of zeros.
    QByteArray record(48, '\0');
    record[24] = 1;
    record[26] = 'p';
    QByteArray sealed;
    // The file on disk gets the sealed bytes, while the client must receive the plain ones.
    ASSERT_EQ(CEncryption::EncryptBuffer(record, CEncryption::RemoteUserKey(), sealed), 0u);
    const QString config = CPanelPath::ToLocal(CProductInfo::PathText(PATH_CONFIG));
    WriteLocal(CPanelPath::ToLocal(CProductInfo::PathText(PATH_PRJSAVE)) + QStringLiteral("/text.dat"), "texts");

    std::vector<uint8_t> out;
    // Kind 3 before the record exists: not read.
    EXPECT_EQ(client.PrepareSpecialFile(LINK_SPECIAL_REMOTE_USER, out), 1);
    EXPECT_TRUE(out.empty());
    WriteLocal(config + QStringLiteral("/Ruserinfo.dat"), sealed);
    // The result is 1 here as it was when the record did not exist, so only the bytes in out tell
    // the two cases apart.
    ASSERT_EQ(client.PrepareSpecialFile(LINK_SPECIAL_REMOTE_USER, out), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size())), record);
    // The plain record must not be left on disk under the temporary name.
    EXPECT_FALSE(QFile::exists(config + QStringLiteral("/Ruserinfo_tmp.dat")));

    // Kind 7 stands for a number the server does not know and gives 20. The screen image gives 1
    // here, with no screen source set by this test.
    const struct {
        uint32_t kind;
        int result;
    } kinds[] = {{LINK_SPECIAL_TEXT_LIBRARY, 0}, {LINK_SPECIAL_SCREEN_IMAGE, 1}, {7, 20}};
    for (const auto& k : kinds)
        EXPECT_EQ(client.PrepareSpecialFile(k.kind, out), k.result) << k.kind;
}

TEST_F(LinkServerTest, TheCurrentScreenIsCapturedIntoTheDownloadFolder)
{
    QImage screen(8, 4, QImage::Format_RGB32);
    screen.fill(qRgb(0x20, 0x40, 0x60));
    // The source refers to the local image, so it has to be cleared before this test returns.
    CDocBuilderScrBK::SetScreenSource([&] { return CDocBuilderScrBK::ScreenGrab{screen, 32}; });
    CSafeBackupManager::Instance();
    StartServer<CNimLinkFileServer>(50, LINK_CLASS_FILE);
    const QString capture =
        CPanelPath::ToLocal(CProductInfo::PathText(PATH_DOWNLOADTEMP)) + QStringLiteral("/CurrentScreen.bmp");

    std::vector<uint8_t> out;
    // The capture is made, but the answer still carries no file.
    EXPECT_EQ(Client(50).PrepareSpecialFile(LINK_SPECIAL_SCREEN_IMAGE, out), 1);
    EXPECT_TRUE(out.empty());
    QFile file(capture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bitmap = file.readAll();
    EXPECT_TRUE(bitmap.startsWith("BM"));
    // A BMP has 14 + 40 bytes of headers. At four bytes a pixel a row takes 32 bytes, and four
    // rows make 128, so the file has 182 bytes.
    EXPECT_EQ(bitmap.size(), 54 + 8 * 4 * 4);
    file.close();

    // Both are state of the whole process. Left in place, the screen source would go on referring
    // to an image that is gone.
    CSafeBackupManager::ResetForTesting();
    CDocBuilderScrBK::SetScreenSource({});
}

TEST_F(LinkServerTest, OnlyTheNodeOfTheLinkIsAnswered)
{
    StartServer<CNimLinkFileServer>(47, LINK_CLASS_FILE);
    RawRequester& peer = Requester(kClientNode, 15503);
    RawRequester& stranger = Requester(Loopback(48), 15504);
    std::vector<QByteArray> answer;
    // Asked first to show that the server is up, so that the silence towards the other address
    // means it was passed over.
    EXPECT_EQ(peer.Ask(Loopback(47), LINK_CLASS_FILE, LINK_FILE_DEVICE_INFO, {}, answer), 0);
    EXPECT_EQ(stranger.Ask(Loopback(47), LINK_CLASS_FILE, LINK_FILE_DEVICE_INFO, {}, answer, 300),
              LINK_RESULT_TIMEOUT);
}

TEST_F(LinkServerTest, NvramBlocksAndMissingServices)
{
    // The battery-backed memory lives in the hardware library beside the program.
    platform::SetProgramDirForTesting({});
    CHWWrap::ResetForTesting();
    ASSERT_TRUE(CNVRAMManager::Instance()->Init());
    const QByteArray image = Pattern(0x300, 9);
    // Written through the manager and not over the link, so the read below tests the server
    // against data it did not place itself.
    ASSERT_TRUE(CNVRAMManager::GetInstance()->Write(0x1000, image.constData(), 0x300));
    StartServer<CNimLinkNVRServer>(49, LINK_CLASS_NVRAM);
    CNimLinkDataClient& client = Client(49);
    std::vector<uint8_t> out(0x300);
    ASSERT_EQ(client.ReadNVRAM(0x1000, 0x300, out.data()), 0);
    // 0x300 bytes are compared in full, and the seed 9 keeps them apart from memory that was never
    // written.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), 0x300), image);
    // Past the memory's end: count 0, which the client takes as a failure.
    EXPECT_NE(client.ReadNVRAM(0xFFF00, 0x200, out.data()), 0);

    // Without recipes, logging or alarms loaded.
    RawRequester& raw = Requester(kClientNode, 15505);
    const struct {
        uint16_t method;
        std::vector<RawRequester::Param> params;
        int result;
    } cases[] = {
        {CNimLinkNVRServer::kRecipeInfo, {U32(0), U32(1)}, 18},
        {CNimLinkNVRServer::kRecipeRead, {U32(0), U32(1), U32(0xFFFFFFFF)}, 18},
        {CNimLinkNVRServer::kLoggingRecord, {U32(1)}, 17},
        {CNimLinkNVRServer::kHistoryAlarms, {U32(0)}, 0},
        {99, {}, -1},
    };
    for (const auto& c : cases) {
        std::vector<QByteArray> answer;
        EXPECT_EQ(raw.Ask(Loopback(49), LINK_CLASS_NVRAM, c.method, c.params, answer), c.result) << c.method;
    }
}

TEST_F(LinkServerTest, KeptRequestsAreServedCalmly)
{
    // Without this check a missing folder would let the loop run zero times and the test pass.
    ASSERT_TRUE(fuzzreplay::HasFolder(FARVIEW_SOURCE_DIR, "link_server_request"));
    for (const auto& [path, bytes] : fuzzreplay::KeptInputs(FARVIEW_SOURCE_DIR, "link_server_request")) {
        SCOPED_TRACE(path.toStdString());
        // No result is compared: the test passes if serving each input returns. The inputs belong
        // to the same group as the seeds that Ask dumps.
        linkserverfuzz::ServeRequest(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
}

}  // namespace
