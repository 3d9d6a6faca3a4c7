#pragma once

#include "farview/runtime/ScreenManager.h"

#include <memory>

class CLocalScriptManager;

// The scripts bound to the shown screen, run by the screen-script library's
// local-script manager: the old screen's conditions go before a build, the
// new screen's are made after it and run once it is shown.
class CScreenScripts : public LocalScriptSeam {
public:
    CScreenScripts();
    ~CScreenScripts() override;

    void Init() override;
    void Close() override;
    void SetScanDrawing(bool drawing) override;
    void Suspend() override;
    void BuildFor(uint32_t screenId) override;
    void Resume() override;

    CLocalScriptManager& Manager() { return *m_manager; }

private:
    std::unique_ptr<CLocalScriptManager> m_manager;
};

// Gives every screen window the screen-script library's manager; an
// installed maker stays unless `replace` is set.
void InstallScreenScripts(bool replace);
