#pragma once

#include "kernit/backup/AbstractDocumentBuilder.h"

#include <QString>

#include <vector>

// Writes the recipe region as one tab-separated UTF-16 file per recipe, named
// after the document with the recipe number inserted before the extension
// (R0941270.CSV gives R0941270-005.CSV for recipe 5).
//
// The data dump is the name table (count, then number, byte length and UTF-16
// name per entry) followed by the raw recipe region: the recipe count, a
// 64-bit configuration identifier and one 10-byte descriptor per recipe, whose
// data offsets are relative to the region's start. Every count and offset is
// checked against the region before any file is written.
//
// Results: 0 done, 43 a descriptor or its data lies outside the dump (or the
// dump is malformed), 46 a file could not be written, 53 more than 10000
// entries, 54 more than 255 blocks, 55 an unknown data type.
class CDocBuilderRcpBK : public CAbstractDocumentBuilder {
public:
    static constexpr unsigned long kOutsideDump = 43;
    static constexpr unsigned long kWriteFailed = 46;
    static constexpr unsigned long kTooManyEntries = 53;
    static constexpr unsigned long kTooManyBlocks = 54;
    static constexpr unsigned long kBadDataType = 55;

    CDocBuilderRcpBK();

    bool IsValidDoc() override { return m_data != nullptr; }
    unsigned long GetProjectInfo(QString& folder, bool& deleteOldest) override;
    // The recipe files written by the last build, in recipe order.
    const std::vector<QString>& GetFilePaths() const { return m_filePaths; }

protected:
    unsigned long _BuildDoc(const QString& path) override;
    // The recipe files are written where they belong; nothing to move.
    unsigned long _PutFile() override { return 0; }

private:
    unsigned long WriteRecipes(const QString& working);

    std::vector<QString> m_filePaths;
};
