/*
 * Keeps one port pointer for the process; release and acquire let readers see a fully built port.
 */
#include "vistel/actions/ScreenViewPort.h"

#include <atomic>

namespace {

std::atomic<CScreenViewPort*> g_port{nullptr};

}  // namespace

CScreenViewPort* CScreenViewPort::Installed() { return g_port.load(std::memory_order_acquire); }

void CScreenViewPort::Install(CScreenViewPort* port) { g_port.store(port, std::memory_order_release); }
