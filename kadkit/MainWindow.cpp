/*
 * Holds the main window's id in an atomic, so threads can read and replace it.
 */
#include "kadkit/MainWindow.h"

#include <atomic>

namespace kadkit {

namespace {
std::atomic<platform::WindowId> g_mainWindow{0};
}

platform::WindowId MainWindow()
{
    return g_mainWindow.load();
}

void SetMainWindow(platform::WindowId window)
{
    g_mainWindow.store(window);
}

}  // namespace kadkit
