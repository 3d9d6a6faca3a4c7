#pragma once

#include "platform/ByteReader.h"
#include "platform/GdiTypes.h"
#include "platform/Poster.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

class CAbstractDataMarker;
class CAbstractDataMarkerSegment;
class CActionActivator;
class CActionTrigger;
struct CDeviceInfo;
class CGraphRuler;
class CGraphic;
class CInputBufferAdapter;
class CObjectAction;
class CRange;
class CScreen;
class CTextDirectElem;
class CTextElement;
class CTextIndirectElem;
class CWMFPlate;
class QPainter;
class QWidget;

// Object categories of the screen object data.
inline constexpr uint8_t OBJCAT_LAMP = 2;
inline constexpr uint8_t OBJCAT_IO = 3;
inline constexpr uint8_t OBJCAT_MOVE = 4;
inline constexpr uint8_t OBJCAT_MESSAGE = 5;
inline constexpr uint8_t OBJCAT_CLOCK = 6;
inline constexpr uint8_t OBJCAT_ANIMATION = 7;
inline constexpr uint8_t OBJCAT_GRAPH = 11;
inline constexpr uint8_t OBJCAT_DATAGRID = 13;
inline constexpr uint8_t OBJCAT_WINDOW = 14;
inline constexpr uint8_t OBJCAT_MEMOPAD = 15;

// Trigger kinds of the object records.
inline constexpr uint8_t TRIGGER_DEFAULT = 1;
inline constexpr uint8_t TRIGGER_BIT = 2;
inline constexpr uint8_t TRIGGER_MULTIBIT = 3;
inline constexpr uint8_t TRIGGER_RANGE = 4;

// Turns a screen's object data into a live object tree: makes the screen,
// gives it its background, scripts and object-id map, walks the object
// records and hands each record body to the builder of its category. It
// keeps no state but the count of records its walks could not build;
// callers make one around each call, and the screen returned belongs to the
// caller.
//
// Screen data come from project files: every record and sub-record is read
// through a bounded span. A record head, count or length that runs past the
// data stops the walk with a debug-log line; the next record always starts
// 4 + L bytes after the current one, whatever its builder read.
class CGraphicFactory {
public:
    // What one object record gives its builder. The walk flag is the
    // builders' to set; the context is the screen that hosts the walk (a
    // window object's host screen for an embedded screen).
    struct RecordArgs {
        CGraphic* screen = nullptr;
        std::span<const uint8_t> body;
        uint8_t subtype = 0;
        bool* walkFlag = nullptr;
        platform::WindowId hwnd = 0;
        uintptr_t context = 0;
        uint16_t extra = 0;
    };
    using Builder = std::function<bool(CGraphicFactory& factory, const RecordArgs& args)>;
    static constexpr int kCategoryCount = 17;

    // The builder of a category; only categories 1-7, 11 and 13-15 take one
    // (the others are always passed over). The previous one is returned.
    static Builder SetBuilder(uint8_t category, Builder builder);
    static const Builder& GetBuilder(uint8_t category);

    // Lets the hardware-switch manager build the project's hardware-switch
    // screen through this factory; a builder already installed stays.
    static void InstallHWSwitchScreenBuilder();

    CScreen* CreateScreen(QPainter* dc, platform::WindowId display, uint32_t screenId, bool useGivenDC,
                          QPainter* memoryDC, std::recursive_mutex* elementLock, std::span<const uint8_t> screenFile,
                          QWidget* view);
    CScreen* CreatePopupScreen(QPainter* dc, uint32_t screenId, uint16_t width, uint16_t height,
                               std::recursive_mutex* elementLock, QWidget* view, platform::WindowId ownerWindow);
    CScreen* CreateEmbeddedScreen(QPainter* dc, uint32_t screenId, uint16_t width, uint16_t height,
                                  std::recursive_mutex* elementLock, QWidget* view,
                                  platform::WindowId viewWindow, uintptr_t context, uint16_t extra);
    // The flow-alarm band of a screen window, drawing on dc under viewLock;
    // the two sizes are not used (the band takes its window's display size).
    CGraphic* CreateFlowAlarmView(QPainter* dc, platform::WindowId hwnd, uint16_t, uint16_t,
                                  std::recursive_mutex* viewLock, std::recursive_mutex* elementLock);

    // Both walk one object list that starts at its count word.
    // Records of this factory's walks that gave no object: refused by their
    // builder, of a category without one, or cut off by the end of the data.
    // Records of an object kind the product leaves out are not counted.
    uint32_t GetUnbuiltCount() const { return m_unbuilt; }
    bool BuildScreen(CGraphic* screen, std::span<const uint8_t> objectData, platform::WindowId hwnd,
                     uintptr_t context);
    bool BuildScreenEmbedded(CGraphic* screen, std::span<const uint8_t> objectData, platform::WindowId hwnd,
                             uintptr_t context, uint16_t extra);

    // Sub-record parsers shared by the builders. Each reads a bounded span
    // and answers the bytes consumed, or -1 when the record is malformed or
    // runs past the span (then nothing is stored in the out-pointer).
    int MakeText(CTextElement** out, std::span<const uint8_t> record, int direct);
    int _MakeTextPropDirect(CTextDirectElem** element, std::span<const uint8_t> record, bool antialiased);
    int _MakeTextPropReference(CTextIndirectElem** element, std::span<const uint8_t> record, uint16_t textId);
    int _MakeWmfPlate(CWMFPlate** out, std::span<const uint8_t> record, bool initialise);
    int _MakeRange(CRange** out, std::span<const uint8_t> record, CGraphic* owner);
    int _InsertExpressions(CRange* range, std::span<const uint8_t> terms, uint8_t dataKind, uint8_t count,
                           uint16_t valueSize, CGraphic* owner);
    int _MakeTrigger(CActionTrigger** out, uint8_t kind, std::span<const uint8_t> record);
    int _MakeActivator(CActionActivator** out, uint8_t kind, uint16_t time, int x, int y);
    // Advances position itself; false when the record runs past the span.
    bool _MakeBackgroundImage(CGraphic* graph, std::span<const uint8_t> record, unsigned int& position, int mode,
                              uint8_t& kind, uint32_t& imageId, int16_t& x, int16_t& y, uint16_t& width,
                              uint16_t& height);
    // The graph scales: advance position and hand the scales made to the
    // caller (a null out-pointer takes none); false when the block runs past
    // the span. The straight block makes a scale per non-zero count.
    bool _MakeStraightRuler(CGraphRuler** vertical, CGraphRuler** horizontal, std::span<const uint8_t> record,
                            int& position);
    bool _MakeCircularRuler(CGraphRuler** out, int16_t x, int16_t y, uint16_t width, uint16_t height,
                            int startAngle, int endAngle, std::span<const uint8_t> record, int& position);

    // Lamps (category 2): the dispatcher reads the head and the devices and
    // hands the body to the builder of the subtype. The body builders finish
    // a lamp made by their caller and add it to the screen unless keepOut
    // (the lamp of a switch); on false the caller still owns the lamp.
    bool _CreateIndirectLampObject(CGraphic* screen, std::span<const uint8_t> body, uint8_t subtype,
                                   bool& noPicture, CGraphic** out);
    bool _CreateBitLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body, uint8_t flags,
                              bool& noPicture, bool keepOut);
    bool _CreateBitWLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body, uint8_t flags,
                               bool& noPicture, bool keepOut);
    bool _CreateWordLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body, uint8_t flags,
                               bool& noPicture, bool keepOut);
    bool _CreateWordWLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body, uint8_t flags,
                                bool& noPicture, bool keepOut);
    bool _CreateNStateLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body, uint8_t flags,
                                 bool& noPicture);
    bool _CreateNStateWLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body, uint8_t flags,
                                  bool& noPicture);

    // Switches (category 1): a lamp that carries one action. Each builder
    // frees everything it made for a record that fails and adds nothing.
    bool _CreateIndirectSwitchObject(CGraphic* screen, std::span<const uint8_t> body, uint8_t subtype, bool& result,
                                     platform::WindowId hwnd);
    bool _CreateBitSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result);
    bool _CreateWordSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result);
    bool _CreateScreenSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result,
                                   platform::WindowId hwnd);
    bool _CreateMultiSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result,
                                  platform::WindowId hwnd);
    bool _CreatePrintScreenSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result);
    bool _CreateChangeLangSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result);
    bool _CreateChangeStationSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result);
    bool _CreateKeySwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result);
    bool _CreatePrintLogSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result);
    bool _CreatePrintAlarmSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result);
    // Reached by no subtype.
    bool _CreateTaskWindowSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result);
    bool _CreateEtcSpecialSwitchObject(CGraphic* screen, std::span<const uint8_t> body, uint8_t subtype,
                                       bool& result, platform::WindowId hwnd);
    // The lamp of a switch, finished by the body builder of its lamp type and
    // not yet on the screen; takes ownership of both devices.
    bool _MakeSwitchLampObj(CGraphic* screen, CGraphic** out, uint8_t lampType, uint8_t lampFlags, uint8_t dataType,
                            uint16_t objectId, uint16_t depth, uint8_t alignment, CDeviceInfo* device,
                            CDeviceInfo* offset, int16_t x, int16_t y, uint16_t width, uint16_t height,
                            std::span<const uint8_t> body, bool& result, bool hardwareKey);

    // The builders of the animation (category 7) and memo pad (category 15)
    // records; false, with nothing added, for a record that runs past its body.
    bool _CreateAniObject(CGraphic* screen, std::span<const uint8_t> body, uint8_t subtype);
    bool _CreateMemopadObject(CGraphic* screen, std::span<const uint8_t> body);

    // Clocks (category 6): subtype 1 has a vector background, subtype 3 a
    // raster one; any other subtype builds nothing and answers false. A
    // builder answers false, with nothing added, for a record that runs past
    // its body.
    bool _CreateIndirectClock(CGraphic* parent, std::span<const uint8_t> record, uint8_t subtype);
    bool _CreateDigitClock(CGraphic* parent, std::span<const uint8_t> record);
    bool _CreateDigitClockRaster(CGraphic* parent, std::span<const uint8_t> record);

    // Window objects (category 14): the dispatcher hands subtypes 1 and 2 to
    // the bit builder, 3 and 4 to the word builder and 5 to the fixed
    // builder; any other subtype builds nothing and answers false. A builder
    // answers false, with nothing added, for a record that runs past its
    // body or names a value type no object takes.
    bool _CreateIndirectWindowObject(CGraphic* host, std::span<const uint8_t> body, uint8_t subtype,
                                     platform::WindowId window);
    bool _CreateBitWindowObject(CGraphic* host, std::span<const uint8_t> body, uint8_t subtype,
                                platform::WindowId window);
    bool _CreateWordWindowObject(CGraphic* host, std::span<const uint8_t> body, uint8_t subtype,
                                 platform::WindowId window);
    // Builds only for subtype 5; another subtype builds nothing and answers true.
    bool _CreateFixedWindowObject(CGraphic* host, std::span<const uint8_t> body, uint8_t subtype,
                                  platform::WindowId window);

    // Parts moved by value (category 4): the dispatcher reads the head and
    // the movement fields, makes the mover and hands the part body to the
    // part builder of its subtype; it adds the mover to the screen (a word
    // part also to the screen's object map) only when the part was built,
    // and answers false, with nothing added or registered, for a record that
    // runs past its body. A part builder takes the two devices only when it
    // answers true; on false the caller still owns them and the owner.
    bool _CreateIndirectMoveObject(CGraphic* screen, std::span<const uint8_t> record, uint8_t subtype);
    bool _CreateMoveBit(CGraphic* screen, std::span<const uint8_t> body, uint16_t objectId, CGraphic* owner,
                        uint8_t flags, uint8_t anchor, CDeviceInfo* value, CDeviceInfo* offset);
    bool _CreateMoveFixedBit(CGraphic* screen, std::span<const uint8_t> body, uint16_t objectId, CGraphic* owner,
                             uint8_t flags, uint8_t anchor, CDeviceInfo* value, CDeviceInfo* offset);
    // A case naming a sub screen the project lacks ends the cases: the moving
    // part keeps those read before it, the fixed part is not built.
    bool _CreateMoveWord(CGraphic* screen, std::span<const uint8_t> body, uint16_t objectId, CGraphic* owner,
                         uint8_t flags, uint64_t options, uint8_t dataType, uint8_t anchor, CDeviceInfo* value,
                         CDeviceInfo* offset);
    bool _CreateMoveFixedWord(CGraphic* screen, std::span<const uint8_t> body, uint16_t objectId,
                              CGraphic* owner, uint8_t flags, uint64_t options, uint8_t dataType, uint8_t anchor,
                              CDeviceInfo* value, CDeviceInfo* offset);

    // Messages by value (category 5): the dispatcher reads the head, makes
    // the bit or word message and hands the body to the body builder of its
    // subtype, which adds the message to the screen. A body builder that
    // answers false has added nothing and the caller still owns the message;
    // the dispatcher then frees it. noPicture is set for a record that
    // names no picture.
    bool _CreateIndirectMsgObject(CGraphic* screen, std::span<const uint8_t> record, uint8_t subtype,
                                  bool& noPicture);
    bool _CreateBitMsgObject(CGraphic* screen, std::span<const uint8_t> body, CGraphic* object, int categoryCount,
                             uint32_t pictureId);
    bool _CreateBitMsgObjectRaster(CGraphic* screen, std::span<const uint8_t> body, CGraphic* object);
    // The plate is the object's own (null without one).
    bool _CreateWordMsgObject(CGraphic* screen, std::span<const uint8_t> body, CGraphic* object, CWMFPlate* plate);
    bool _CreateWordMsgObjectRaster(CGraphic* screen, std::span<const uint8_t> body, CGraphic* object);
    // Input and output objects (category 3): the dispatcher reads the object
    // id and depth and hands the rest of the body to the builder of the
    // subtype (1 and 5 numeric displays, 3 numeric input, 2, 4 and 6
    // character objects, 7 and 8 input-hooking character objects). It answers
    // true whatever the builder did; subtypes 0 and 9-255 build nothing.
    bool _CreateIndirectIOObject(CGraphic* parent, std::span<const uint8_t> record, uint8_t subtype,
                                 uintptr_t screenKey, uint16_t embeddingDepth, bool& noPicture);
    // What an input builder gives the numeric display that shows its value;
    // the dispatcher gives none of it. The display builder owns the devices,
    // the action and the adapter from the call on, built or not.
    struct NumDisplayGiven {
        int keypadX = -1;
        int keypadY = -1;
        CDeviceInfo* value = nullptr;
        CDeviceInfo* offset = nullptr;
        CObjectAction* action = nullptr;
        CInputBufferAdapter* adapter = nullptr;
        bool scalingOverride = false;
        std::array<uint32_t, 4> limits{};
    };
    // The numeric display in plate and in raster form. With out, the object
    // (or null) goes there, else a built object is added to the parent.
    // Answer true, also when the record names no object.
    bool _CreateONumObject(CGraphic* parent, std::span<const uint8_t> record, uint16_t id, uint16_t depth,
                           const NumDisplayGiven& given, bool& noPicture, CGraphic** out);
    bool _CreateONumObjectRaster(CGraphic* parent, std::span<const uint8_t> record, uint16_t id, uint16_t depth,
                                 const NumDisplayGiven& given, bool& noPicture, CGraphic** out);
    // The numeric input: its adapter, its action and the display that shows
    // its value. False, with nothing built, when no adapter fits the record.
    // The data editor's grid passes both out pointers and places the object
    // itself.
    bool _CreateIONumObject(CGraphic* parent, std::span<const uint8_t> record, uint16_t id, uint16_t depth,
                            uintptr_t screenKey, uint16_t embeddingDepth, bool& noPicture, CGraphic** out,
                            CInputBufferAdapter** outAdapter);
    // The character objects of the same category.
    bool _CreateIndirectCharIOObj(CGraphic* parent, std::span<const uint8_t> body, uint16_t id, uint16_t depth,
                                  uint8_t subtype, uintptr_t screenKey, uint16_t embeddingDepth, bool& noPicture);
    bool _CreateInputHookingCharObject(CGraphic* parent, std::span<const uint8_t> body, uint16_t id,
                                       uint16_t depth, uint8_t subtype, bool& noPicture);
    bool _CreateInputHookingCharObjectRaster(CGraphic* parent, std::span<const uint8_t> body, uint16_t id,
                                             uint16_t depth, uint8_t subtype, bool& noPicture);
    // The head of a character display body, before its trigger.
    struct CharDisplayHead {
        uint8_t objectFlags = 0;
        uint8_t codePageMarker = 0;
        uint16_t codePage = 0;
        uint8_t unread = 0;
        uint8_t length = 0;
        uint8_t alignment = 0;
    };
    // What an input builder gives the display part of its object; the
    // dispatcher gives none of it. The display builder owns the devices, the
    // action and the adapter from the call on, built or not.
    struct CharDisplayGiven {
        uint16_t extendedFlags = 0;
        int keypadX = -1;
        int keypadY = -1;
        CDeviceInfo* value = nullptr;
        CDeviceInfo* offset = nullptr;
        CObjectAction* action = nullptr;
        CInputBufferAdapter* adapter = nullptr;
    };
    // The character display in plate and in raster form, from the body after
    // the display head. With gridCell the object goes there instead of to
    // the parent. False, with nothing built, for a body that runs short.
    bool _CreateOCharObject(CGraphic* parent, std::span<const uint8_t> rest, uint16_t id, uint16_t depth,
                            const CharDisplayHead& head, const CharDisplayGiven& given, bool& noPicture,
                            CGraphic** gridCell);
    bool _CreateOCharObjectRaster(CGraphic* parent, std::span<const uint8_t> rest, uint16_t id, uint16_t depth,
                                  const CharDisplayHead& head, const CharDisplayGiven& given, bool& noPicture);
    // The character input: its adapter, its action and the display part. The
    // data grids pass both out pointers and place the cell themselves.
    bool _CreateIOCharObject(CGraphic* parent, std::span<const uint8_t> body, uint16_t id, uint16_t depth,
                             uintptr_t screenKey, uint16_t embeddingDepth, bool& noPicture, CGraphic** gridCell,
                             CInputBufferAdapter** adapterOut);
    // An input object's place in an input-order group. The order number is
    // the key's top byte; below it the depth, shifted up 12 bits on the
    // screen the build started from, or under the embedding depth in an
    // embedded screen. A non-member with an auto-cursor device joins group
    // 0xFF.
    struct InputOrder {
        bool member = false;
        uint8_t group = 0;
        uint32_t key = 0;
    };
    static InputOrder _MakeInputOrder(const CGraphic* parent, uintptr_t screenKey, uint16_t embeddingDepth,
                                      uint16_t depth, uint8_t orderNumber, uint8_t group, bool member,
                                      bool hasAutoCursor);
    // Registers a member with the key input gateway; a non-member is left out.
    static void _JoinInputOrder(const InputOrder& order, const CGraphic* parent, uintptr_t screenKey,
                                CInputBufferAdapter* adapter, CActionTrigger* trigger);

    // The grid record (category 13) of the subtype, built by the builder of
    // its kind; another subtype builds nothing and answers false. The screen
    // value and the embedded value go to the input objects a data editor
    // embeds, with the screen's touch flag. Every builder refuses a table of
    // no rows at all and then adds no grid.
    bool _CreateIndirectDataGridObject(CGraphic* parent, std::span<const uint8_t> body, uint8_t subtype,
                                       uintptr_t screenValue, uint16_t embeddedValue, bool& touchFlag);
    // The data list: a table of device values, one number cell per value.
    // A data kind no list shows stops the build without a grid; a zero byte
    // other than 0 or 0xFF in the number format answers false with the grid
    // added but its values never shown.
    bool _CreateDataListObject(CGraphic* parent, std::span<const uint8_t> body);
    // The logging viewer: one row per log of the logging its data group
    // names. A value column of a data kind it does not show answers false
    // with the grid added.
    bool _CreateLoggingViewerObject(CGraphic* parent, std::span<const uint8_t> body);
    // The logging viewer with a whole logging record per row, one chosen
    // item of it per column. False only when the record runs past its end.
    bool _CreateLoggingViewerExtObject(CGraphic* parent, std::span<const uint8_t> body);
    // The file, recipe-file and recipe explorers (subtypes 6 and 7 alike).
    bool _CreateFileViewer(CGraphic* parent, std::span<const uint8_t> body, uint8_t subtype);
    // The history alarm viewer (subtype 3) and the alarm group navigator
    // (subtype 4). Each answers false, with nothing added, for a record that
    // runs past its body; the viewer also answers false, with its grid
    // added, for a column or list entry it does not understand.
    bool _CreateHistoryAlramViewerObject(CGraphic* parent, std::span<const uint8_t> body);
    bool _CreateHistoryAlramNavigator(CGraphic* parent, std::span<const uint8_t> body);
    // The data editor: a page of recipe items or devices, each edited in a
    // cell by an input object built from an input record embedded in the
    // body. A record cut short answers false; an editor whose table has no
    // rows, or whose head, pens or texts do not parse, is not added.
    bool _CreateDataEditorObject(CGraphic* parent, std::span<const uint8_t> body, uintptr_t screenValue,
                                 uint16_t embeddedValue, bool& touchFlag);

    // Graphs (category 11): the dispatcher hands each subtype pair to the
    // builder of its graph kind (1-2 bar, 3-4 pie, 5-6 closed shape, 7-8
    // meter gauge, 9 and 16 trend, 17-18 log trend, 19-22 scatter) and
    // answers its result; another subtype builds nothing and answers false.
    // The odd subtype of a pair takes its picture and rectangle from an
    // image plate. A builder answers false, with nothing added, for a record
    // that runs past its body or names a value type no graph shows; a record
    // whose condition or shape does not parse answers false with the graph
    // still added. The bar builder sets transparent for a bar with neither
    // picture nor background fill.
    bool _CreateIndirectGraphObject(CGraphic* parent, std::span<const uint8_t> body, uint8_t subtype,
                                    bool& transparent);
    bool _CreateBarGraphObject(CGraphic* parent, std::span<const uint8_t> body, uint8_t subtype,
                               bool& transparent);
    bool _CreatePieGraphObject(CGraphic* parent, std::span<const uint8_t> body, uint8_t subtype);
    bool _CreateClosedGraphObject(CGraphic* parent, std::span<const uint8_t> body, uint8_t subtype);
    bool _CreateMeterGaugeGraphObject(CGraphic* parent, std::span<const uint8_t> body, uint8_t subtype);
    // The trend family. The real-time trend (9, 16) and the scatter graph
    // (19-22) answer false, with nothing added, for a record cut short or a
    // trend format no graph shows; a scale block that does not parse answers
    // false with the graph added without scales. A scatter series of a value
    // type no graph shows ends the series list there: the graph keeps the
    // series before it and answers false.
    bool _CreateTrendGraphObject(CGraphic* parent, std::span<const uint8_t> body, uint8_t subtype);
    bool _CreateLogTrendGraphObject(CGraphic* parent, std::span<const uint8_t> body, uint8_t subtype);
    bool _CreateScatterGraphObject(CGraphic* parent, std::span<const uint8_t> body, uint8_t subtype);
    // What the scatter head tells the series builders.
    struct ScatterContext {
        uint8_t flags = 0;
        uint16_t secondFlags = 0;
        uint8_t orientation = 0;
        COLORREF backColor2 = 0;
        uint8_t seriesCount = 0;
        uint16_t sampleCount = 0;
        bool transparent = false;

        // Values a series' block holds: the sample count, doubled for X and
        // Y pairs.
        uint16_t ValueCount() const;
    };
    // The real-time XY marker of a scatter from its series list, reference
    // lines and option word (the rest of the record); used the bytes read.
    // Null with used -1 when the list runs past the record; with ok false
    // when a series names a value type no graph shows (the marker keeps the
    // series before it).
    CAbstractDataMarker* _CreateDataMarkerRealXY(CGraphic* parent, std::span<const uint8_t> series,
                                                 const ScatterContext& context, int& used, bool& ok);
    // The logged XY marker of a scatter (one logging per series, whose id
    // names it), read and answered as the real-time one.
    CAbstractDataMarker* _CreateDataMarkerLogXY(CGraphic* parent, std::span<const uint8_t> series,
                                                const ScatterContext& context, int& used, bool& ok);
    // A series' segment from its segment block: the bytes of the block, -1
    // when it runs past the span; *out null for a value type no graph shows.
    int _CreateDataMarkerSegment(CAbstractDataMarkerSegment** out, CGraphic* parent,
                                 std::span<const uint8_t> block, const ScatterContext& context,
                                 uint16_t seriesFlags, uint16_t seriesId, uint8_t valueType);

    // Exported builders that build nothing.
    bool _CreateMultimediaPlayerObject(CGraphic*, std::span<const uint8_t>, platform::WindowId) { return true; }
    bool _CreateVNCViewerObject(CGraphic*, std::span<const uint8_t>, uint8_t, platform::WindowId) { return true; }

private:
    struct Walk;
    bool WalkObjects(CGraphic* screen, std::span<const uint8_t> objectData, const Walk& walk);
    // False when the record gave no object.
    bool Dispatch(uint8_t category, RecordArgs& args, const Walk& walk);
    uint32_t m_unbuilt = 0;
    // The window of the screen a grid record is built for: the alarm viewer
    // tells it when its details window closes, the data editor sends its
    // messages there.
    platform::WindowId m_gridWindow = 0;
    // The texts of one build's objects, given out as shared copies: a screen
    // repeats a few texts ("ON", "OFF") over hundreds of objects, and each
    // one read anew costs an allocation. Strings are copied on write, so an
    // object that changes its text changes its own. Bounded, and gone with
    // the factory.
    std::vector<QString> m_sharedTexts;
    QString SharedText(std::span<const uint8_t> units);
    // Background, image, include flag and scripts from the screen record.
    static void ApplyScreenRecord(CScreen* screen, uint32_t screenId);
    // The object list of a screen inside its file, bounded by the file.
    static std::span<const uint8_t> ObjectListOf(std::span<const uint8_t> file, uint32_t screenId);
    using BuilderTable = std::array<Builder, kCategoryCount>;
    static BuilderTable& Builders();
    // The rows of the table that the program starts with, one function per family.
    static BuilderTable DefaultBuilders();
    static void AddLampRows(BuilderTable& table);
    static void AddSwitchRows(BuilderTable& table);
    static void AddWindowRows(BuilderTable& table);
    static void AddMoveRows(BuilderTable& table);
    static void AddMessageRows(BuilderTable& table);
    static void AddIORows(BuilderTable& table);
    // The rows of the builder table that the graphic core fills itself.
    static void AddAnimationAndMemoBuilders(BuilderTable& table);
    static void AddClockRows(BuilderTable& table);
    static void AddGraphRows(BuilderTable& table);
    static void AddGridRows(BuilderTable& table);
};
