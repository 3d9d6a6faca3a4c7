#include "fuzz/ScreenDataFuzzDriver.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Texts are laid out with the fonts of the offscreen platform, which
    // needs an application object.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_screen_data";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    static_cast<void>(app);
    // The services every run reaches, made once: the values each run writes
    // are all of the internal bits and words it reads.
    screenfuzz::StartServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    screenfuzz::BuildScreen(data, size);
    return 0;
}
