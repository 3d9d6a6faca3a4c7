#pragma once

#include "platform/Poster.h"

#include <QObject>

class CHMICmd;

// The command layer's notification window: socket and link notices posted
// from other threads, and the requests to make or end the session machine,
// arrive here and are handled on the thread that made the window. It is
// reached through the poster by its window id.
class CCommWnd : public QObject {
public:
    explicit CCommWnd(CHMICmd* owner);
    ~CCommWnd() override;

    platform::WindowId WindowId() const { return m_id; }
    CHMICmd* Owner() const { return m_owner; }

protected:
    bool event(QEvent* event) override;

private:
    CHMICmd* m_owner;
    platform::WindowId m_id = 0;
};
