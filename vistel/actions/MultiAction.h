#pragma once

#include "vistel/actions/ObjectAction.h"

#include <cstdint>
#include <memory>
#include <vector>

// Several actions of one switch, run in slot order between two optional
// scripts; the switch shows one press for the whole group.
class CMultiAction : public CObjectAction {
public:
    CMultiAction(size_t count, uint16_t startScriptId, uint16_t endScriptId);
    ~CMultiAction() override;

    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    // True only when every member allows it (and with none).
    bool IsNextActionAllowed() override;

    // Takes ownership and makes the action a member; without keepFeedback the
    // switch shows no pressed look. False (and the action deleted) for an
    // index past the count given at construction.
    bool SetSubAction(size_t index, CObjectAction* action, bool keepFeedback);
    CObjectAction* GetSubAction(size_t index) const;

private:
    static void RunScript(uint16_t scriptId);

    std::vector<std::unique_ptr<CObjectAction>> m_members;
    uint16_t m_nStartScriptId;
    uint16_t m_nEndScriptId;
};

// The action of switches that do nothing here: not even the status changes.
class CNullAction : public CObjectAction {
public:
    void DoAction(platform::WindowId, QWidget*) override {}
    void EndAction(QWidget*) override {}
};
