#pragma once

#include "vistel/actions/ObjectAction.h"

#include <QString>

#include <cstdint>
#include <memory>

class CInputASCIIAdapterForAuth;
class CInputBufferAdapter;

// Screen targets of a screen change.
inline constexpr uint8_t GOTO_BASE_SCREEN = 1;
inline constexpr uint8_t GOTO_GLOBAL_WINDOW1 = 2;
inline constexpr uint8_t GOTO_GLOBAL_WINDOW2 = 3;
// From here up, the base screen of display (kind AND 15).
inline constexpr uint8_t GOTO_DISPLAY_BASE = 17;
// The screen number that means "the previous base screen".
inline constexpr uint32_t kPreviousScreen = 0xFFFF;

// Changes the screen of the main display, of a global window or of another
// display. It only asks for the change; the screen window carries it out.
// No further action of the same touch runs after it.
class CGotoScreenAction : public CObjectAction {
public:
    explicit CGotoScreenAction(platform::WindowId screenWindow);
    ~CGotoScreenAction() override;

    void DoAction(platform::WindowId screen, QWidget* view) override;
    bool IsNextActionAllowed() override { return false; }
    // A byte kind, a 32-bit screen number and a 32-bit direction (1 next,
    // else previous): the target becomes the neighbouring screen. True when
    // there is one.
    bool ChangeParameter(const uint8_t* data, uint32_t length) override;

    // Takes ownership of the screen-number device (may be null).
    void SetTarget(uint8_t kind, uint32_t number, CDeviceInfo* device);
    uint32_t GetScreenNumber() const { return m_screenNumber; }
    uint8_t GetTargetKind() const { return m_kind; }

private:
    bool ReadScreenNumber();
    void GotoBaseScreen(uint32_t number);
    void GotoGlobalScreen(uint32_t number);
    void GotoDisplayScreen(uint32_t number);

    uint32_t m_screenNumber = 0;
    platform::WindowId m_screenWindow;
    uint8_t m_kind = 0;
    std::unique_ptr<CDeviceInfo> m_device;
    bool m_valid = true;
};

// Changes the language of the texts.
class CChangeLangAction : public CObjectAction {
public:
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    void SetLanguage(uint8_t language) { m_language = language; }

private:
    uint8_t m_language = 0;
};

// A station change: this system has one station, so only the press shows.
class CChangeStationAction : public CObjectAction {
public:
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    void SetStation(uint8_t first, uint8_t second);

private:
    uint8_t m_station[2] = {};
};

// A key of a keypad screen: hands its code to the key input gateway.
class CKeyAction : public CObjectAction {
public:
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    // With the character flag the code is a character to insert as it is.
    void SetKey(uint16_t code, uint8_t isCharacter);

private:
    uint16_t m_key = 0;
    uint8_t m_isCharacter = 0;
};

// Moves the input to the previous (54) or next (55) object of its group.
class CCursorAction : public CObjectAction {
public:
    static constexpr uint32_t kPrevious = 54;
    static constexpr uint32_t kNext = 55;

    explicit CCursorAction(uint32_t direction) : m_direction(direction) {}
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;

private:
    uint32_t m_direction;
};

// Closes the popup it lies on (mode 1). Ending or pausing the runtime and
// starting another program (modes 0, 2 and 3) are not offered here: the
// product check refuses them and nothing else happens.
class CExitAction : public CObjectAction {
public:
    static constexpr uint32_t kClosePopup = 1;

    CExitAction(uint32_t mode, uint32_t value, const QString& program = {});
    ~CExitAction() override;
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    void SetInPopup(bool inPopup) { m_inPopup = inPopup; }
    // Kept with the record; never used to start anything.
    void SetArgumentDevice(CDeviceInfo* device);
    void SetArgumentText(const QString& text) { m_argumentText = text; }
    uint32_t GetMode() const { return m_mode; }

private:
    uint32_t m_mode;
    [[maybe_unused]] uint32_t m_value;
    QString m_program;
    std::unique_ptr<CDeviceInfo> m_argumentDevice;
    QString m_argumentText;
    bool m_inPopup = false;
    bool m_pressed = false;
};

// Printing is refused by the product check; nothing is printed.
class CPrintScreenAction : public CObjectAction {
public:
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void SetPrintChoice(uint8_t choice, uint16_t value);

private:
    uint8_t m_choice = 0;
    uint16_t m_value = 0xFFFF;
};

class CPrintAlarmAction : public CObjectAction {
public:
    explicit CPrintAlarmAction(CGraphic* screen) : m_screen(screen) {}
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void SetInputAdapter(uint32_t groupIndex) { m_groupIndex = groupIndex; }

private:
    uint32_t m_groupIndex = 0;
    [[maybe_unused]] CGraphic* m_screen;
    [[maybe_unused]] bool m_enabled = true;
};

// Only marks its press and release.
class CPrintLogAction : public CObjectAction {
public:
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    void SetPrintParam(uint16_t value) { m_value = value; }

private:
    uint16_t m_value = 0;
};

// Shows the status bar of the screen window.
class CTaskWindowAction : public CObjectAction {
public:
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    void SetInputAdapter(uint32_t value) { m_value = value; }

private:
    uint32_t m_value = 0;
};

// Tells the notify window of a remote action.
class CFarviewAction : public CObjectAction {
public:
    explicit CFarviewAction(uint8_t parameter) : m_parameter(parameter) {}
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    void SetNotifyHwnd(platform::WindowId window) { m_notify = window; }

private:
    uint8_t m_parameter;
    platform::WindowId m_notify = 0;
};

// The login of a screen: attaches a password entry to the key input gateway;
// the entry itself checks the password and tells the screen window.
class CAuthAction : public CObjectAction {
public:
    static constexpr uint16_t kPasswordLength = 20;

    CAuthAction();
    ~CAuthAction() override;
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    CInputASCIIAdapterForAuth* GetAdapter() const { return m_adapter.get(); }

private:
    std::unique_ptr<CInputASCIIAdapterForAuth> m_adapter;
};

// The touch action of an input object: attaches the object's adapter.
class CNumericInputAction : public CObjectAction {
public:
    CNumericInputAction();
    ~CNumericInputAction() override;
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    // Not owned: the input object keeps its adapter.
    void SetInputAdapter(CInputBufferAdapter* adapter) { m_adapter = adapter; }

private:
    CInputBufferAdapter* m_adapter = nullptr;
};
