// The record that announces a file on the authoring-tool link, as a receiver
// reads it; what it reads is written again and must read back the same.
#include "linkwell/LinkFileInfo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto info = linkwell::LinkFileInfo::Parse(std::span<const uint8_t>(data, size));
    if (!info || info->name.size() > linkwell::LinkFileInfo::kMaxSentName)
        return 0;
    const auto again = linkwell::LinkFileInfo::Parse(info->Build());
    if (!again || again->name != info->name || again->size != info->size)
        std::abort();
    return 0;
}
