/*
 * Receives messages the poster delivers to its window id and hands them to the owning CHMICmd.
 * Notices go into the owner's queue, which is drained at once; requests for the session machine
 * are called directly.
 */
#include "linkwell/link/CommWnd.h"

#include "linkwell/link/HMICmd.h"
#include "platform/QtPoster.h"

CCommWnd::CCommWnd(CHMICmd* owner) : m_owner(owner)
{
    setObjectName(QStringLiteral("Linkwell Notification Sink"));
    // Without an installed poster the id stays 0, and the owner's PostNotice then posts nothing.
    if (auto* poster = platform::QtPoster::Installed())
        m_id = poster->Bind(this);
}

CCommWnd::~CCommWnd()
{
    if (auto* poster = platform::QtPoster::Installed(); poster && m_id != 0)
        poster->Unbind(m_id);
}

bool CCommWnd::event(QEvent* event)
{
    if (event->type() != platform::MessageEvent::EventType())
        return QObject::event(event);
    auto* message = static_cast<platform::MessageEvent*>(event);
    message->SetResult(0);
    // With no owner the message still counts as handled, with result 0.
    if (!m_owner)
        return true;
    switch (message->Message()) {
    case CHMICmd::kSocketNotice:
    case CHMICmd::kLinkNotice:
        m_owner->MessageQueueAdd(message->Message(), message->WParam(), message->LParam());
        m_owner->ProcessMessage();
        break;
    case CHMICmd::kCreateMachine:
        // A wParam beyond 16 bits is no token, never one cut down to a small one.
        if (message->WParam() <= CHMICmd::kLastSessionToken)
            m_owner->CreateStatemachine(static_cast<uint16_t>(message->WParam()));
        break;
    case CHMICmd::kDestroyMachine: m_owner->DestroyStatemachine(); break;
    default: break;
    }
    return true;
}
