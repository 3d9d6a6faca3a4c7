#pragma once

#include <QLabel>

// A static text that paints on the system's window colour (the colour behind
// text entries), not on its dialog's face colour.
class CHMIStatic : public QLabel {
public:
    explicit CHMIStatic(QWidget* parent = nullptr);
};
