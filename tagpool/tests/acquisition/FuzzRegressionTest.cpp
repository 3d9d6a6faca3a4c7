#include "fuzz/DeviceReplyFuzzDriver.h"
#include "fuzz/RegressionInputs.h"

#include <gtest/gtest.h>

TEST(FuzzRegressions, KeptDeviceRepliesReplayCalmly)
{
    struct Parser {
        const char* name;
        void (*run)(const uint8_t*, size_t);
    } parsers[] = {
                   {"device_reply", &devicefuzz::TakeReply}};
    for (const Parser& p : parsers) {
        EXPECT_TRUE(fuzzreplay::HasFolder(FARVIEW_SOURCE_DIR, p.name)) << p.name;
        for (const auto& [file, bytes] : fuzzreplay::KeptInputs(FARVIEW_SOURCE_DIR, p.name)) {
            SCOPED_TRACE(file.toStdString());
            p.run(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
        }
    }
}
