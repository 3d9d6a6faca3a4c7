#pragma once

#include "linkwell/package/DownloadInfo.h"
#include "linkwell/session/StateNimBDUnauthorized.h"

#include <atomic>
#include <mutex>
#include <thread>

// The session state of one project download: it takes the device from the
// runtime, prepares the project's folders on a worker while the files come,
// says where each file goes, and hands the download record to the
// communication manager, whose install puts the project in place. Leaving it
// without the tool's end command hands the record on marked aborted.
class CStateNimBDPrjDownload : public CStateNimBDUnauthorized {
public:
    static constexpr uint32_t kId = 113;
    static constexpr uint32_t kTimeoutMs = 75000;
    // The storage reservation of a download.
    static constexpr uint32_t kStorageOwner = 0x90000;
    // Transfer states of the record.
    static constexpr uint32_t kPrepared = 3;
    static constexpr uint32_t kUnpackingImages = 4;
    static constexpr uint32_t kEnded = 5;
    // The error status when the runtime did not stop before the state was left.
    static constexpr uint32_t kRuntimeNotStopped = 0x1E0000;
    // Error statuses of the image cabinet, plus the system error.
    static constexpr uint32_t kCabinetNotRead = 0x400000;
    static constexpr uint32_t kImagesNotWritten = 0x3F0000;
    // What kind of file is being received.
    static constexpr uint32_t kKindSound = 8;
    static constexpr uint32_t kKindHmi = 21;
    static constexpr uint32_t kKindArchive = 23;
    static constexpr uint32_t kKindImages = 24;
    static constexpr uint32_t kKindFont = 25;
    static constexpr uint32_t kKindPlain = 30;

    static CStateNimBDPrjDownload* Instance(CAbstractStatemachine* machine);
    ~CStateNimBDPrjDownload() override;

    void EntryAction() override;
    void ExitAction() override;
    bool ProcessToken(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                      const uint8_t* data, uint32_t length, std::vector<uint8_t>& reply,
                      bool& stop) override;

    // A copy of the record as it stands.
    _tagDOWNLOADINFO GetDownloadInfo() const;

private:
    explicit CStateNimBDPrjDownload(CAbstractStatemachine* machine);

    bool StartDownload(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                       std::span<const uint8_t> data, std::vector<uint8_t>& reply);
    void FileDestination(uint16_t token, std::span<const uint8_t> data, std::vector<uint8_t>& reply);
    void FileReceived();
    void PrepareDownload();
    void UnpackImages();
    void SetProtocolState(uint32_t state);
    void SetErrorOnDownload(uint32_t error);
    void JoinWorkers();
    // A new copy of the record to the manager's window.
    void SendRecord();

    // The workers and the machine share the record.
    mutable std::mutex m_recordLock;
    _tagDOWNLOADINFO m_record;
    bool m_authorityObtained = false;
    bool m_downloadEnded = false;
    // Joined under the machine's lock: it sends to no window.
    std::thread m_prepare;
    std::thread m_images;
    std::atomic<uint32_t> m_errorStatus{0};
    std::atomic<bool> m_goOn{false};
    std::atomic<bool> m_stopPreparing{false};
    QString m_fileFolder;
    QString m_fileName;
    uint32_t m_fileKind = 0;
};
