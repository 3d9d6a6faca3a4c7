#pragma once

#include "platform/Poster.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class CActionTrigger;
class CInputBufferAdapter;
class CWindowTicket;

// The one way typed input flows: at most one input adapter is attached at a
// time, its keypad screen opens in a keypad window beside the touched object,
// keys arrive through SetInputKey, Enter commits and Cancel closes. Input
// objects may form input-order groups, through which Enter moves on while the
// keypad stays open. The lock serialises the user-interface thread and the
// refresh thread, where display objects start automatic input.
class CKeyInputGateway {
public:
    CKeyInputGateway();
    virtual ~CKeyInputGateway();
    CKeyInputGateway(const CKeyInputGateway&) = delete;
    CKeyInputGateway& operator=(const CKeyInputGateway&) = delete;

    static CKeyInputGateway* Instance();
    static CKeyInputGateway* GetInstance();
    static void ResetForTesting();

    void Init();
    void Close();

    bool AttachAdapter(CInputBufferAdapter* adapter, platform::WindowId window, bool byOrder);
    // Closes the keypad and lets the adapter go.
    bool DetachAdapter();
    // The same, leaving the keypad window open.
    bool _DetachAdapter();
    void _DetachSystemKeypad();
    void _DeleteWindowTicket();
    bool SetInputKey(platform::WindowId keyWindow, uint16_t key, uint32_t param);
    QString GetInputData() const;
    CInputBufferAdapter* GetCurAdapter() const { return m_adapter; }
    CWindowTicket* GetKeypadTicket() const { return m_ticket; }

    void SetTouchedPosition(platform::WindowId display, int x, int y);
    void GetTouchedPosition(int& x, int& y) const;
    void AdjustPosition(int x, int y, int width, int height, bool relative);
    void BackupPosition();
    void RestorePosition();

    void LockAutoCursor() { m_lock.lock(); }
    void UnlockAutoCursor() { m_lock.unlock(); }
    // The lock of the gateway in force, held until the answer goes; none
    // without a gateway. Keys, attaching and detaching change an adapter's
    // active flag and text under it, and the refresh thread reads them under
    // it.
    static std::unique_lock<std::recursive_mutex> LockInstance();

    void ResetInputOrder();
    void InsertGroupOrderInfo(uint32_t key, uint32_t screenType, uint8_t group, uint32_t order,
                              CInputBufferAdapter* adapter, CActionTrigger* trigger);
    // Takes the adapter's own entry out of its group. Another object may
    // report the same place (a second record at a depth already taken):
    // an entry that holds another adapter stays.
    void RemoveGroupOrderInfo(uint32_t key, uint8_t group, uint32_t order,
                              const CInputBufferAdapter* adapter);
    bool ChangeInputOrder(uint32_t key, uint8_t firstByte, uint8_t group, uint32_t order, bool makeCurrent);
    void ChangeInputOrderByObject(uint32_t key, uint8_t firstByte, uint8_t group, uint32_t order);
    bool IsFirstOrderAdapterInGroup(CInputBufferAdapter* adapter);
    void NextInputOrder(bool direct, bool closeFirst);
    void PrevInputOrder(bool closeFirst);

private:
    struct Entry {
        uint8_t screenType = 0;
        uint8_t group = 0;
        uint32_t order = 0;
        CInputBufferAdapter* adapter = nullptr;
        CActionTrigger* trigger = nullptr;
    };
    struct Group {
        uint32_t key = 0;
        uint8_t screenType = 0;
        uint8_t group = 0;
        std::map<uint32_t, Entry> entries;
        std::map<uint32_t, Entry>::iterator position;
        bool HasPosition() const { return position != entries.end(); }
        void ClearPosition() { position = entries.end(); }
    };
    struct KeyRecord {
        uint32_t screenType = 0;
        std::map<uint8_t, std::unique_ptr<Group>> groups;
    };

    static bool IsEligible(const Entry& entry, bool direct);
    Group* FindGroup(uint32_t key, uint8_t group) const;
    bool ShowKeypad(CInputBufferAdapter* adapter);
    void PlaceKeypad(int keypadWidth, int keypadHeight, int& x, int& y);
    void MoveInputOrder(bool forward, bool direct, bool closeFirst);
    void PlaceFromAdapter(CInputBufferAdapter* adapter);
    bool CommitAndMoveOn(platform::WindowId notify);

    CInputBufferAdapter* m_adapter = nullptr;
    CWindowTicket* m_ticket = nullptr;
    bool m_relative = true;
    int m_touchX = 0;
    int m_touchY = 0;
    platform::WindowId m_touchedDisplay = 0;
    int m_width = 0;
    int m_height = 0;
    int m_backup[4] = {};
    platform::WindowId m_notify = 0;
    Group* m_currentGroup = nullptr;
    uint32_t m_currentOrder = 0xFFFFFFFFu;
    std::recursive_mutex m_lock;
    std::map<uint32_t, KeyRecord> m_registry;
};
