#pragma once

#include "vistel/drawing/DrawHelpers.h"
#include "vistel/objects/Graphic.h"

#include <QImage>

#include <atomic>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CObjectContainer;
class QWidget;

// The root of one object tree: the objects built from one screen record,
// ordered by depth (ascending = back to front). A screen paints its
// background, drives the refresh and drawing of its objects, answers touch
// lookups topmost object first, registers its devices with the acquisition
// and runs its start and end scripts. Only the screen factory makes screens;
// whoever asked for one owns it.
//
// The target DC is the painter the host assigns; the memory DC paints on the
// screen's memory image unless it was given. Objects marked rented (the
// hardware-switch lamps shown on every screen) belong to the hardware-switch
// manager: a screen neither closes nor deletes them.
class CScreen : public CGraphic {
public:
    static constexpr uint8_t kNoBackgroundImage = 255;
    static constexpr uint8_t kVectorImage = 16;
    // The colours an embedded screen's background cache shows where it lets
    // touches through to the screen below.
    static constexpr COLORREF kTransparentKey = 0xFF00FF;
    static constexpr COLORREF kTransparentFace = 0xC6D7EF;

    CScreen(QPainter* targetDC, uint32_t screenId, int width, int height, QWidget* view);
    ~CScreen() override;

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void ClosePopupWindow() override;
    void Close() override;
    void Open() override;
    void SetEnable(bool enabled) override { std::atomic_ref(m_enabled).store(enabled); }
    // A child whose depth is already taken is refused: the earlier child
    // stays, the screen keeps no reference to the refused one (it is not the
    // last added either) and answers false, so that the caller deletes it.
    bool Add(CGraphic* child) override;
    bool AddBack(CGraphic* child) override;
    bool Remove(CGraphic*) override { return true; }
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex** lock,
                        bool** flag) override;
    bool IsCallInsertDevsToAcqList() const override;
    void DoStartScript() override;
    void DoEndScript() override;
    void SetMemoryDC(bool useGiven, QPainter* dc) override;
    void ChangeDrawDC(QPainter* dc) override;
    void UpdateOffset(int dx, int dy) override;
    void SetZoom(double factor) override;
    void MoveScreen(int a, int b) override;
    void CopyToDC(QPainter* dc) override;
    void AssignScrDrawDC(QPainter* dc) override;
    void SetScreenDrawMode(bool direct, int count) override;
    void SetElementLockObj(std::recursive_mutex* lock) override;
    bool IsValidObjAction(CObjectAction* action) const override;
    void SetAuthAction(CObjectAction* action) override;
    CObjectAction* GetAuthAction() const override { return m_pAuthAction.get(); }
    uint16_t GetScreenNum() const override { return static_cast<uint16_t>(m_screenId); }
    virtual void ChangeEmbeddedDC(QPainter*) {}

    uint32_t GetScreenId() const { return m_screenId; }
    void SetBackgroundImage(uint8_t type, uint32_t imageId);
    // With use: the fill is (style, colour 2 = a, colour 1 = b); without:
    // no fill, style 1 and both colours 0.
    void SetBackgroundColor(bool use, uint8_t style, COLORREF a, COLORREF b);
    void SetIncludeHMF(bool include) { m_includeHMF = include; }
    // An id of 0 leaves the script as it was.
    void SetStartScript(bool use, uint16_t id);
    void SetEndScript(bool use, uint16_t id);
    void SetRegionDrawMode(bool on) { m_regionDrawMode = on; }
    // Takes ownership, deleting the map held.
    void SetObjectIdMap(CObjectContainer* map);
    CObjectContainer* GetObjectMap() const { return m_pObjectMap.get(); }
    bool IsPopupScreen() const { return m_popup; }
    QWidget* GetWnd() const { return m_pView; }
    CGraphic* GetLastAddedObject() const { return m_pLastAdded; }
    bool IsEnabled() const { return Enabled(); }
    size_t GetChildCount() const { return m_children.size(); }
    // The child under a depth, or null.
    CGraphic* GetChild(uint32_t depth) const;
    uint32_t GetHighestDepth() const { return m_highestDepth; }
    QPainter* GetMemoryDC() const { return m_pMemoryDC; }
    const QImage& GetBackgroundCache() const { return m_backgroundCache; }
    // How many times screens have asked a child to draw, since the program
    // started: a refresh that changed nothing must leave it as it was.
    static uint64_t ChildDrawsForTesting() { return s_childDraws.load(std::memory_order_relaxed); }

    // Viewer objects the viewer and memo actions reach; not owned, never used here.
    enum Viewer {
        HistoryAlarmViewer, LoggingViewer, HistoryAlarmNavigator, LogTrendGraph, Memopad, FileExpObj,
        RecipeExplorer, FileExplorer, DevDataEditor, RecipeDataEditor, ViewerCount
    };
    void SetViewer(Viewer kind, CGraphic* object) { m_viewers[kind] = object; }
    CGraphic* GetViewer(Viewer kind) const { return m_viewers[kind]; }
    // One object of each kind: a later one replaces the earlier.
    void SetHistoryAlarmViewer(CGraphic* grid) { SetViewer(HistoryAlarmViewer, grid); }
    void SetHistoryAlarmNavigator(CGraphic* grid) { SetViewer(HistoryAlarmNavigator, grid); }
    void SetLoggingViewer(CGraphic* grid) { SetViewer(LoggingViewer, grid); }
    void SetFileExplorer(CGraphic* grid) { SetViewer(FileExplorer, grid); }
    void SetRecipeExplorer(CGraphic* grid) { SetViewer(RecipeExplorer, grid); }
    void SetFileExpObj(CGraphic* grid) { SetViewer(FileExpObj, grid); }
    void SetRecipeDataEditor(CGraphic* grid) { SetViewer(RecipeDataEditor, grid); }
    void SetDevDataEditor(CGraphic* grid) { SetViewer(DevDataEditor, grid); }
    void SetLogTrendGraph(CGraphic* graph) { SetViewer(LogTrendGraph, graph); }
    void SetMemopad(CGraphic* pad) { SetViewer(Memopad, pad); }
    CGraphic* GetHistoryAlarmViewer() const { return GetViewer(HistoryAlarmViewer); }
    // The viewer of a kind as the interface T it offers; null when there is
    // none or it does not offer T.
    template <class T>
    T* GetViewerAs(Viewer kind) const
    {
        return dynamic_cast<T*>(m_viewers[kind]);
    }

protected:
    // (depth, object) in rising depth. A screen's records come in depth
    // order, so building appends; a flat list keeps the walks of every
    // refresh cycle in one block of memory and costs no allocation an object.
    using Children = std::vector<std::pair<uint32_t, CGraphic*>>;

    bool Enabled() const { return std::atomic_ref(m_enabled).load(); }
    // Visits the children in ascending depth while the screen is enabled:
    // the loop stops after the child during which it was disabled.
    template <class F>
    void ForEachWhileEnabled(F&& visit)
    {
        if (!Enabled())
            return;
        for (auto& [depth, child] : m_children) {
            visit(child);
            if (!Enabled())
                return;
        }
    }
    // The lock an embedded screen hands to the action broker; null otherwise.
    virtual std::recursive_mutex* EmbeddedLock() { return nullptr; }
    // Topmost first; the base and popup form of the touch lookup.
    uint32_t AskChildrenTopmostFirst(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                     std::recursive_mutex** lock, bool** flag, bool* anyAsked);
    // Registers or withdraws the screen record's devices with shared memory;
    // false when the screen has no record.
    bool RegisterScreenDevices(bool insert);
    void CallChildrenDevices(bool insert);
    // Popup and embedded screens pause the acquisition themselves.
    void RegisterPausingAcquisition(bool insert);
    // Draws the children that the region asks for (all on a first draw).
    void DrawChildren(const QRegion* region, bool directMode, bool testRect);
    // The background, painted as the screen kind asks.
    void PaintBackground();
    // Copies width x height of the source painter's image to (x, y) of dc's.
    static void CopyImage(QPainter* source, QPainter* dc, int x, int y, int width, int height);
    void FillRect(QPainter* dc, const QRect& rect, const QBrush& brush) const;
    void DrawBackgroundImage(QPainter* dc) const;
    void RunScript(bool use, uint16_t id) const;

    uint32_t m_screenId;
    QWidget* m_pView;
    Children m_children;
    uint32_t m_highestDepth = 0;
    QImage m_memoryImage;
    std::unique_ptr<QPainter> m_ownMemoryPainter;
    QPainter* m_pMemoryDC = nullptr;
    bool m_memoryDCGiven = false;
    QImage m_backgroundCache;
    // Lowered by the user-interface thread (a shutdown, a screen change) while
    // the refresh thread walks the children, so every access is atomic; a
    // plain bool still, because the touch lookup hands out its address.
    // Mutable: const readers load it through an atomic reference too.
    mutable bool m_enabled = true;
    bool m_useBackgroundColor = false;
    FillRecord m_fill;
    bool m_backgroundCached = false;
    bool m_directBackground = false;
    bool m_sharesHostDC = false;
    bool m_popup = false;
    bool m_fullDrawPending = false;
    bool m_directMode = false;
    bool m_addToRegion = false;
    uint32_t m_backgroundImageId = 0xFFFFFFFFu;
    uint8_t m_backgroundImageType = kNoBackgroundImage;
    bool m_includeHMF = false;
    bool m_regionDrawMode = false;
    int32_t m_drawCount = 0;
    bool m_useStartScript = false;
    uint16_t m_startScriptId = 0;
    bool m_useEndScript = false;
    uint16_t m_endScriptId = 0;
    CGraphic* m_viewers[ViewerCount] = {};
    CGraphic* m_pLastAdded = nullptr;
    std::unique_ptr<CObjectContainer> m_pObjectMap;
    std::unique_ptr<CObjectAction> m_pAuthAction;
    bool m_embedded = false;

private:
    static inline std::atomic<uint64_t> s_childDraws{0};

    void Stamp(CGraphic* child);
    bool Insert(CGraphic* child);
    // The first child at depth or deeper.
    Children::const_iterator LowerBound(uint32_t depth) const;
};
