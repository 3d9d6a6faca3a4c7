// The connection module that serves every connection of a project on the PC.
// Device memory creates one collector per connection through
// "CreateInfInstance" and hands it back to "DeleteInfInstance".

#include "outside/fvrwidgets/PanelLinkCollector.h"

extern "C" {

// Arguments: the connection index, the project version, the connection-file
// folder (wide text), and two values that are 0. The collector reaches the
// connection's PLC through the panel.
__attribute__((visibility("default"))) void* CreateInfInstance(int connection, unsigned int projectVersion,
                                                               const char16_t* folder, int, int)
{
    (void)projectVersion;
    (void)folder;
    return static_cast<CDataCollector*>(new CPanelLinkCollector(connection));
}

__attribute__((visibility("default"))) void DeleteInfInstance(void* collector)
{
    delete static_cast<CDataCollector*>(collector);
}

}
