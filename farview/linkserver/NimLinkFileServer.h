#pragma once

#include "farview/linkserver/AbstractNimLAPPSvr.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Answers the file methods of the panel's runtime on the PC: the special
// files, block reads, the folder list, recursive file lists, writes and the
// device-information record. Every path a request names is a panel path and
// must resolve inside the mirror; one that does not is not read or written.
class CNimLinkFileServer : public CAbstractNimLAPPSvr {
public:
    // Result codes.
    static constexpr uint32_t kNotRead = 1;
    static constexpr uint32_t kExists = 10;
    static constexpr uint32_t kNotCreated = 11;
    static constexpr uint32_t kNotWritten = 12;
    static constexpr uint32_t kAttributesNotSet = 13;
    static constexpr uint32_t kUnknownKind = 20;
    static constexpr uint16_t kDeviceRecordSize = 172;
    static constexpr uint16_t kLinkVersion = 2100;
    static constexpr int kFolderListBuffer = 1024;

    CNimLinkFileServer() = default;
    ~CNimLinkFileServer() override;

    bool Serve(const CNimLMethod& request, CNimLMethod& response) override;

    // The local file of a panel path, only when it lies inside the mirror;
    // empty otherwise.
    static QString MirrorPath(const QString& panelPath);
    // length bytes at offset of a file named by a panel path (or of the
    // recipe memory for "recipe_00.bin"); false when the file is empty or
    // shorter than offset + length, or cannot be read.
    static bool ReadBlock(const QString& panelPath, uint64_t offset, uint32_t length, QByteArray& block);
    static QByteArray FolderList();
    // The files under a panel folder, walked recursively, named relative
    // to it: u16 count, then per file u16 name bytes, u32 attributes, u32
    // size and the UTF-16 name.
    static QByteArray FileList(const QString& panelFolder);
    static QByteArray DeviceRecord();

private:
    static void PrepareSpecial(CAbstractNimLAPPSvr::Params& in, Reply& reply);
    static void Write(CAbstractNimLAPPSvr::Params& in, Reply& reply);
};
