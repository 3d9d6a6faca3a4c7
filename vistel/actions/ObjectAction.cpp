/*
 * Supplies what concrete actions share: ownership of trigger and activator, and the status and
 * drawing steps around a press or release. A concrete DoAction calls _BeginPress, does its work
 * and calls _EndPress; its EndAction usually finishes through _Release. Members of a multi action
 * skip status and drawing but still keep their finished-end flag.
 */
#include "vistel/actions/ObjectAction.h"

#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ScreenViewPort.h"
#include "vistel/objects/Graphic.h"

CObjectAction::CObjectAction() = default;

// Defined here because deleting the trigger and activator needs their complete types, which the
// header only declares.
CObjectAction::~CObjectAction() = default;

void CObjectAction::EndAction(QWidget*) {}

bool CObjectAction::IsNextActionAllowed() { return true; }

uint32_t CObjectAction::GetActionDevices(std::map<uint32_t, CDeviceInfo*>* devices)
{
    return devices ? m_devices.InsertInto(*devices, kActionDeviceKeyBase) : 0;
}

bool CObjectAction::ChangeParameter(const uint8_t*, uint32_t) { return true; }

void CObjectAction::AbortActivator()
{
    if (m_pActivator)
        m_pActivator->AbortCheck();
}

void CObjectAction::SetTrigger(CActionTrigger* trigger)
{
    // Resetting a unique_ptr to the pointer it already holds would delete the object and keep a
    // dangling pointer.
    if (trigger != m_pTrigger.get())
        m_pTrigger.reset(trigger);
}

void CObjectAction::SetActivator(CActionActivator* activator)
{
    if (activator != m_pActivator.get())
        m_pActivator.reset(activator);
    if (m_pActivator)
        m_pActivator->SetActionObj(this);
}

bool CObjectAction::IsTriggered() const { return m_pTrigger && m_pTrigger->IsTriggered(); }

uint16_t CObjectAction::GetActivatorType() const { return m_pActivator ? m_pActivator->GetActivatorType() : 0; }

uint16_t CObjectAction::StartActivator(platform::WindowId screen, QWidget* view)
{
    return m_pActivator ? m_pActivator->Start(screen, view) : 0;
}

void CObjectAction::_DrawAtTouch(QWidget* view, bool pressed)
{
    if (!view || !m_pOwner)
        return;
    // The owner draws into the screen's image at once; the view then shows it.
    // Its pressed look is set under the lock the refresh reads it under.
    m_pOwner->LockElement();
    // With touch mode off the owner is still redrawn, but its pressed look is left unchanged.
    if (m_touchMode)
        m_pOwner->SetTouchMode(pressed);
    m_pOwner->DrawDirectly(m_pOwner->GetDrawDC());
    m_pOwner->UnlockElement();
    if (CScreenViewPort* port = CScreenViewPort::Installed())
        port->Refresh(view);
}

void CObjectAction::_BeginPress(QWidget* view)
{
    // Cleared for group members too, so the flag stays false from the press until the release has
    // finished.
    SetFinishedEndAction(false);
    if (m_inMultiAction)
        return;
    SetStatus(ACTION_STATUS_RUNNING);
    if (m_touchMode)
        _DrawAtTouch(view, true);
}

void CObjectAction::_EndPress()
{
    // Without this call after _BeginPress the status would stay at 60, and a release of a group
    // would wait on it forever.
    if (!m_inMultiAction)
        SetStatus(ACTION_STATUS_DONE);
}

void CObjectAction::_Release(QWidget* view, Release shape)
{
    if (!m_inMultiAction) {
        SetStatus(ACTION_STATUS_RUNNING);
        if (shape == Release::Redraw || (shape == Release::RedrawInTouchMode && m_touchMode))
            _DrawAtTouch(view, false);
        SetStatus(ACTION_STATUS_DONE);
    }
    // Set last, so whoever sees the flag true finds the redraw and the status change already done.
    SetFinishedEndAction(true);
}
