#pragma once

#include "vistel/actions/ObjectAction.h"

#include <QPen>

#include <array>
#include <cstdint>
#include <memory>

class CGridCommandTarget;
class CScreen;

// The parameter block that special switches carry for their command: byte 0
// the sub-command, bytes 4 and 5 a signed 16-bit amount (little-endian); the
// memo pen takes its colour from bytes 0 to 3 and its width from bytes 4 to 7.
using CommandParameters = std::array<uint8_t, 10>;

// Commands the viewers, explorers and editors of its screen (codes 19 to 75).
// The targets are looked up on the screen at every press, so an action made
// before its viewer registered, or on a screen without one, does nothing.
class CDataViewerAction : public CObjectAction {
public:
    CDataViewerAction(CScreen* screen, uint8_t command, const CommandParameters& parameters);

    // Runs the command once per press: a repeating activator's further runs
    // before the release do nothing.
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;

    uint8_t GetCommand() const { return m_command; }
    uint8_t GetSubCommand() const { return m_parameters[0]; }
    int16_t GetAmount() const;

private:
    void RunCommand(platform::WindowId screenWindow);
    bool RunAlarmViewerCommand(platform::WindowId screenWindow);
    bool RunLoggingCommand();
    void RunFileTask(uint8_t sub);
    void RunPlainExplorer(uint8_t sub);
    void RunDataEditor(uint8_t sub, bool recipe);
    void RunRecipeExplorer(uint8_t sub);
    // Opens the explorer's selected entry, in the recipe editor when the
    // explorer does not handle it and it is a recipe file.
    void OpenSelected(CGraphic* explorer);

    CScreen* m_pScreen;
    uint8_t m_command;
    CommandParameters m_parameters;
};

// Shows one alarm group in the screen's history alarm viewer: a fixed group
// (a switch), or the group of the navigator row that owns the action.
class CSwitchAlarmGroupAction : public CObjectAction {
public:
    explicit CSwitchAlarmGroupAction(CScreen* screen);

    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;

    // The group becomes the alarm group of that number.
    void SetFixedGroup(uint16_t index);
    bool IsFixedGroup() const { return m_fixedGroup != 0; }
    uint16_t GetGroupIndex() const { return m_groupIndex; }

private:
    CScreen* m_pScreen;
    uint32_t m_fixedGroup = 0;
    uint16_t m_groupIndex = 0;
};

// Hands a shift command to the screen's log-trend graph.
class CLogTrendAction : public CObjectAction {
public:
    // The command the log-trend graph gives the action it carries itself.
    static constexpr uint8_t kGraphCommand = 61;

    // Without parameters the amount is 0.
    CLogTrendAction(CScreen* screen, uint8_t command, const CommandParameters* parameters);

    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;

    uint8_t GetCommand() const { return m_command; }
    uint16_t GetAmount() const;

private:
    CScreen* m_pScreen;
    uint8_t m_command;
    CommandParameters m_parameters = {};
};

// Commands the screen's memo pad (80 to 89, and 0xFFFF for the pad's touch).
class CMemoAction : public CObjectAction {
public:
    static constexpr uint32_t kSetPen = 80;
    static constexpr uint32_t kPreviousMemo = 81;
    static constexpr uint32_t kNextMemo = 82;
    static constexpr uint32_t kToggleEditMode = 83;
    static constexpr uint32_t kClear = 84;
    static constexpr uint32_t kUndo = 85;
    static constexpr uint32_t kRedo = 86;
    static constexpr uint32_t kSave = 87;
    static constexpr uint32_t kDeleteShown = 88;
    static constexpr uint32_t kDeleteAll = 89;
    static constexpr uint32_t kTouch = 0xFFFF;

    // For the pen command with parameters the pen is made at once.
    CMemoAction(CScreen* screen, uint32_t command, const CommandParameters* parameters);
    ~CMemoAction() override;

    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;

    uint32_t GetCommand() const { return m_command; }
    // Null until the pen command made one.
    const QPen* GetPen() const { return m_pPen.get(); }

private:
    void RunCommand(CGraphic* pad);

    uint32_t m_command;
    std::unique_ptr<QPen> m_pPen;
    CScreen* m_pScreen;
};

// Selects the grid component that owns the action, unless it shows no record.
class CSelectAction : public CObjectAction {
public:
    explicit CSelectAction(CGridCommandTarget* grid);

    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;

private:
    CGridCommandTarget* m_pGrid;
};

// Commands an object of the screen's object map by its id.
class CSimpleContainerAction : public CObjectAction {
public:
    // The command that makes the object take the touch.
    static constexpr uint32_t kTouchObject = 1;

    CSimpleContainerAction(CScreen* screen, uint32_t command, uint32_t objectId);

    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;

private:
    CScreen* m_pScreen;
    uint32_t m_command;
    uint32_t m_objectId;
};
