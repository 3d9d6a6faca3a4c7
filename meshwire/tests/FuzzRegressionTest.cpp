/*
 * Replays kept fuzzer inputs through the payload parser and the reassembly driver, and checks that
 * the fuzz targets listed in the build file each have a folder for such inputs.
 */
#include "fuzz/LinkFuzzDrivers.h"
#include "fuzz/RegressionInputs.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(FuzzRegressions, KeptInputsReplayCalmly)
{
    struct Parser {
        const char* name;
        void (*run)(const uint8_t*, size_t);
    } parsers[] = {{"link_payload", &linkfuzz::ParseDatagram}, {"link_reassembly", &linkfuzz::Reassemble}};
    for (const Parser& p : parsers) {
        const auto inputs = fuzzreplay::KeptInputs(FARVIEW_SOURCE_DIR, p.name);
        // An empty set would let the loop below pass without running anything.
        EXPECT_FALSE(inputs.empty()) << p.name;
        for (const auto& [file, bytes] : inputs) {
            SCOPED_TRACE(file.toStdString());
            const int before = CNimLPayloadInfo::GetLiveCount();
            p.run(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
            // An unchanged live count shows that the run freed each payload object it made, also
            // on malformed input.
            EXPECT_EQ(CNimLPayloadInfo::GetLiveCount(), before);
        }
    }
}

// A crash a fuzzer finds is kept in its target's folder and replayed by the
// target's library tests; a target without a folder would let it come back unseen.
TEST(FuzzRegressions, EveryFuzzTargetHasAKeptInputsFolder)
{
    QFile list(QStringLiteral(FARVIEW_SOURCE_DIR "/fuzz/CMakeLists.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(list.readAll());
    // Captures the name after the prefix: fuzz_link_payload gives link_payload, the folder looked
    // up.
    QRegularExpression target(QStringLiteral("farview_fuzz_target\\(fuzz_(\\w+)"));
    int targets = 0;
    for (auto it = target.globalMatch(text); it.hasNext(); ++targets) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(fuzzreplay::HasFolder(FARVIEW_SOURCE_DIR, name.toLatin1().constData())) << name.toStdString();
    }
    // Guards against a pattern that no longer matches, which would check no folder.
    EXPECT_GE(targets, 6);
}
