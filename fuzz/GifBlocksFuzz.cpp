// Cuts the bytes into GIF graphic blocks, as the picture control does before
// it decodes any frame.
#include "kadkit/GifBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kadkit::GifLayout layout;
    kadkit::ParseGif(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), layout);
    return 0;
}
