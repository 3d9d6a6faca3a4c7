#pragma once

#include "farview/runtime/MemoryDC.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <QSize>

#include <memory>

// The scrolling view that the screen windows stand on. It remembers the
// scroll position after every scroll, resize and wheel turn, owns the
// presentation buffer a subclass makes, and offers a stop request and an
// after-scroll hook to its subclasses.
class CFarviewView : public QAbstractScrollArea {
public:
    // The template of the document's view; subclasses name their own.
    static constexpr int kDocumentViewTemplate = 130;

    explicit CFarviewView(QWidget* parent = nullptr, int templateId = kDocumentViewTemplate);
    ~CFarviewView() override;

    int TemplateId() const { return m_templateId; }
    CMemoryDC* GetMemoryDC() const { return m_pMemDC.get(); }
    QPoint GetScrollPosition() const { return m_scrollPos; }

    // The scrolled extent (0 x 0: no scrolling); sets the map mode.
    void SetScrollSizes(const QSize& total);
    QSize GetTotalSize() const { return m_totalSize; }
    // Moves the view to a scroll position, as a scroll bar would.
    void ScrollTo(const QPoint& position);

    // Asks the runtime to stop; nothing in the base.
    virtual void RequestStop() {}

protected:
    // Runs after every scroll; nothing in the base.
    virtual void OnScrolled() {}

    void SetMemoryDC(std::unique_ptr<CMemoryDC> buffer) { m_pMemDC = std::move(buffer); }

    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateScrollRanges();
    void RememberScrollPosition();

    int m_templateId;
    std::unique_ptr<CMemoryDC> m_pMemDC;
    QPoint m_scrollPos;
    QSize m_totalSize;
    bool m_mapModeSet = false;
};
