#pragma once

#include "platform/GdiTypes.h"
#include "vistel/objects/Graphic.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CInputBufferAdapter;
class CTextDirectElem;
class CUnicode;

// Source kinds of a character object: without a device of its own it mirrors
// the active adapter's input (0), maximum (1) or minimum text (2); kind 3
// shows the device's own name, read once.
inline constexpr uint8_t CHAR_SOURCE_INPUT = 0;
inline constexpr uint8_t CHAR_SOURCE_MAX = 1;
inline constexpr uint8_t CHAR_SOURCE_MIN = 2;
inline constexpr uint8_t CHAR_SOURCE_DEVICE_NAME = 3;
inline constexpr uint8_t CHAR_SOURCE_NONE = 255;

// A character string held in consecutive device words, optionally hidden as
// stars, over an optional background image. With an input adapter it is the
// character input object: touching it attaches the adapter to the key input
// gateway, and while the adapter is active the object shows the text being
// typed inside an inverted editing frame. Slot 0 is the first word of the
// string, slot 1 an optional offset device.
//
// A PLC string is registered with the acquisition as one block of whole
// words; the object owns the block, its status and its lock.
class CCharOutObject : public CGraphic {
public:
    // A null converter reads bytes in the system's ANSI code page. Negative
    // keypad coordinates place the keypad at the touch point.
    CCharOutObject(QPainter* drawDC, uint32_t depth, uint16_t maxChars, CUnicode* converter, bool swapBytes,
                   bool hidden, int keypadX, int keypadY);
    ~CCharOutObject() override;

    // The object's rectangle; its position is also the origin of offsets.
    void SetObjectRect(int x, int y, int width, int height);
    // Takes ownership of the element and of the adapter (null is ignored).
    void SetTextElement(CTextDirectElem* element);
    void SetImage(uint8_t kind, uint32_t imageId);
    void SetTransparent(bool use, COLORREF keyColor);
    void SetSourceKind(uint8_t kind) { m_sourceKind = kind; }
    void SetInputAdapter(CInputBufferAdapter* adapter);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void ClosePopupWindow() override;
    void Close() override;
    void Open() override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex** lock,
                        bool** flag) override;
    void InsertDevsToAcqList() override;
    void RemoveDevsFromAcqList() override;

    // The string of the device now; false when it could not be read. Mode 2
    // reads a PLC string at once (the value that starts an edit).
    virtual bool ReadDeviceText(QString& out, int mode);

    QString GetText() const { return m_text; }
    // What the drawing prints: the text, or one '*' per character when hidden.
    QString GetShownText() const;
    uint16_t GetWordCount() const { return m_wordCount; }
    size_t GetBlockBytes() const { return m_blockBytes; }
    bool HasData() const { return m_hasData; }
    bool IsValid() const { return m_valid; }
    bool IsEditingShown() const { return m_editingShown; }
    uint8_t GetSourceKind() const { return m_sourceKind; }
    CInputBufferAdapter* GetInputAdapter() const { return m_pAdapter.get(); }
    CTextDirectElem* GetTextElement() const { return m_pTextElement.get(); }
    CUnicode* GetConverter() const { return m_pConverter; }
    uint16_t GetMaxChars() const { return m_maxChars; }
    bool IsHidden() const { return m_hidden; }
    bool IsSwapBytes() const { return m_swapBytes; }
    QPoint GetKeypadPoint() const { return QPoint(m_keypadX, m_keypadY); }
    uint8_t GetImageKind() const { return m_imageKind; }
    uint32_t GetImageId() const { return m_imageId; }

protected:
    // Whether the object has a string of its own to read (device 0 here).
    virtual bool HasTextSource() const { return GetDevice(0) != nullptr; }
    // The registered block the acquisition fills, and its status and lock.
    uint8_t* BlockBuffer() { return m_block.get(); }
    uint8_t& BlockStatus() { return m_blockStatus; }
    std::recursive_mutex* BlockLock() { return m_pBlockLock.get(); }
    // Byte text of the device to wide text, cut to the field.
    QString ConvertBytes(uint8_t* bytes, size_t length) const;
    void SetHasData(bool on) { m_hasData = on; }

    QString m_text;

private:
    // Reads n bytes of the string into bytes; answers the status.
    uint8_t ReadBytes(uint8_t* bytes, size_t n, int mode);
    uint8_t ReadBlock(uint8_t* bytes, size_t n);
    bool RefreshAutoCursor();
    // Editing: answers the mode of the device read (0, 1 editing, 2 prefill).
    int RefreshEditing(bool& result);
    void RefreshDeviceName(bool& result);
    void RefreshDeviceText(int mode, bool& result);
    void RefreshMirror(bool& result);
    bool ReadDeviceName();
    void DetachActiveAdapter();
    void DrawEditingFrame(QPainter& dc) const;

    std::unique_ptr<CTextDirectElem> m_pTextElement;
    // A press sets it on the user-interface thread; the refresh thread too.
    std::atomic<bool> m_hasData{false};
    bool m_transparent = false;
    COLORREF m_keyColor = 0;
    uint8_t m_imageKind = 0;
    uint32_t m_imageId = 0xFFFFFFFFu;
    QImage m_cached;
    std::unique_ptr<CInputBufferAdapter> m_pAdapter;
    bool m_valid = false;
    bool m_editingShown = false;
    uint16_t m_maxChars;
    CUnicode* m_pConverter;
    uint16_t m_wordCount = 1;
    int m_keypadX;
    int m_keypadY;
    bool m_swapBytes;
    bool m_hidden;
    uint8_t m_sourceKind = CHAR_SOURCE_NONE;
    // The registered block: whole words, so the acquisition's word-count
    // write and the read of word count x 2 bytes both stay inside it.
    std::unique_ptr<uint8_t[]> m_block;
    size_t m_blockBytes = 0;
    uint8_t m_blockStatus = DEV_STATUS_NONE;
    std::unique_ptr<std::recursive_mutex> m_pBlockLock;
    bool m_registered = false;
};

// The character object of a data-grid cell: its text is a record field of
// at most 30 characters that the grid hands in with SetObjectData (code
// 0xD08); without a field it shows nothing and refuses input. In a cell
// whose rows are devices (the device editor's) the grid hands a device
// descriptor instead, which the object reads and its adapter writes as a
// character object's own device.
class CCharOutObjForGrid : public CCharOutObject {
public:
    static constexpr uint32_t kCellData = 0xD08;
    static constexpr uint32_t kCellField = 1;
    static constexpr uint32_t kCellRect = 2;
    static constexpr int kFieldChars = 30;

    CCharOutObjForGrid(QPainter* drawDC, uint32_t depth, uint16_t maxChars, bool swapBytes, bool hidden,
                       int keypadX, int keypadY);

    void Open() override;
    void InsertDevsToAcqList() override {}
    void RemoveDevsFromAcqList() override {}
    void ReplaceBaseDevice(CDeviceInfo* device, bool deleteOld) override;
    // Field: data holds a full pointer to the field (null before the grid
    // closes the cell). Rectangle: i16 x, i16 y, u16 width, u16 height.
    uint32_t SetObjectData(uint32_t code, uint32_t type, const uint8_t* data) override;
    bool ReadDeviceText(QString& out, int mode) override;

    const char16_t* GetGridText() const { return m_gridText; }
    // Set by the device editor's builder: the cell data is a CDeviceInfo*.
    void SetCellsHoldDevices(bool devices) { m_cellDevices = devices; }
    bool CellsHoldDevices() const { return m_cellDevices; }

protected:
    bool HasTextSource() const override
    {
        return m_cellDevices ? GetDevice(0) != nullptr : m_gridText != nullptr;
    }

private:
    void SetField(char16_t* field);
    void SetCellDevice(CDeviceInfo* device);
    bool ReadCellDevice(QString& out);

    char16_t* m_gridText = nullptr;
    bool m_cellDevices = false;
};
