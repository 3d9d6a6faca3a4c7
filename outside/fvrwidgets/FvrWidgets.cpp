// The connection module that serves every connection of a project on the PC.
// Device memory creates one collector per connection through
// "CreateInfInstance" and hands it back to "DeleteInfInstance".

extern "C" {

// Arguments: the connection index, the project version, the connection-file
// folder (wide text), and two values that are 0. No collector is made yet: the
// caller treats null as a connection it cannot serve.
__attribute__((visibility("default"))) void* CreateInfInstance(int connection, unsigned int projectVersion,
                                                               const char16_t* folder, int, int)
{
    (void)connection;
    (void)projectVersion;
    (void)folder;
    return nullptr;
}

__attribute__((visibility("default"))) void DeleteInfInstance(void* collector)
{
    (void)collector;
}

}
