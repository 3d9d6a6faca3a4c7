#pragma once

#include <cstdint>

class CLocalScriptManager;

// Makes the conditions of a screen's script bindings.
class CLocalScriptFactory {
public:
    // Appends to the manager one condition per script binding of the screen
    // (its key as CScreenList files it), each with one script action of
    // caller type 1: trigger type 1 continuous, 2 rising bit, 3 falling bit,
    // 4 any bit change, 5 timer; other types are skipped. Returns 0.
    static int CreateLocalScriptFilter(CLocalScriptManager* manager, uint32_t screenKey);
};
