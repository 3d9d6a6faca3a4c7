#pragma once

#include "kernit/backup/AbstractDocumentBuilder.h"

class QImage;

// Saves the bitmap of a memo pad as a bitmap file. The memo pad keeps the
// bitmap and must keep it alive until the document is built.
//
// Results: 0 done, 1 the bitmap could not be saved.
class CDocBuilderMemBK : public CAbstractDocumentBuilder {
public:
    static constexpr unsigned long kCannotSave = 1;

    CDocBuilderMemBK();

    void SetBitmapInfo(const QImage* bitmap) { m_bitmap = bitmap; }

    bool IsValidDoc() override { return m_bitmap != nullptr; }
    unsigned long GetProjectInfo(QString& folder, bool& deleteOldest) override;

protected:
    unsigned long _BuildDoc(const QString& path) override;

private:
    const QImage* m_bitmap = nullptr;
};
