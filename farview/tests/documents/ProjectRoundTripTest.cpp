// Mirrors saved as project documents and opened again through the round-trip
// fuzz driver, which stops the program on any break of the document's
// promise; the inputs are the round-trip fuzz target's seeds.

#include "fuzz/ProjectRoundTripFuzzDriver.h"
#include "testsupport/SeedDump.h"

#include <gtest/gtest.h>

namespace {

using roundtripfuzz::Input;

TEST(ProjectFileRoundTrip, MirrorsComeBackAsTheSaveKeptThem)
{
    const QByteArray text("time,value\r\n1,25\r\n");
    const QByteArray binary("\x00\x01\x02\xFF\xFE", 5);
    struct Case {
        const char* name;
        QByteArray input;
        bool refused;
        int files;
        int leftOut;
    };
    const Case cases[] = {
        {"nothing but the identity", Input(0x0107, 0xC0A80A05, 0x12345678, "OP-10").Bytes(), false,
         0, 0},
        {"a nested flash disk",
         Input(7, 1, 2, "line 3")
             .File(0, "property.dat", binary)
             .Folder(0, "Data")  // folder 1
             .Folder(1, "Sub")   // folder 2
             .File(2, "screen_1.dat", QByteArray(3000, 'S'))
             .EmptyFile(1, "zero.bin")
             .Folder(0, "Empty")
             .File(1, "Üñé name.txt", text)
             .Bytes(),
         false, 4, 0},
        {"storages beside it",
         Input(7, 1, 2, "line 3")
             .File(0, "property.dat", binary)
             .Storage("Storage Card")  // folder 1
             .Folder(1, "Nim_Recipe")  // folder 2
             .File(2, "Fvr00001.CSV", text)
             .Storage("USB Storage")   // folder 3: empty
             .Storage(".document-ab")  // folder 4: named like a working folder
             .File(4, "storages.zip", binary)
             .Bytes(),
         false, 3, 0},
        {"names a panel allows, once each but for case",
         Input(1, 2, 3, "names")
             .File(0, ".hidden", text)
             .File(0, "a.b.c", text)
             .File(0, "A.B.C", binary)      // passed over: the same name
             .File(0, "dot at end.", text)  // kept as "dot at end.x"
             .File(0, " (1)[x]{y}#", text)
             .File(0, "$%&'+,;=@^`~", text)
             .File(0, "日本語", text)
             .Storage("FLASHDISK")  // passed over: the flash disk
             .Storage("Øre")        // folder 1
             .File(1, "øre", text)
             .Bytes(),
         false, 7, 0},
        {"a storage file past the bound",
         Input(1, 2, 3, "past")
             .Storage("USB Storage")  // folder 1
             .File(1, "kept.csv", text)
             .Sparse(1, "backup.bin", 1)
             .Folder(1, "Logging")  // folder 2
             .File(2, "day.csv", text)
             .Bytes(),
         false, 3, 1},
        {"a flash disk past the bound",
         Input(1, 2, 3, "refused")
             .File(0, "property.dat", binary)
             .Folder(0, "Logging")
             .Sparse(1, "day 1.csv", 0)
             .Bytes(),
         true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* data = reinterpret_cast<const uint8_t*>(c.input.constData());
        testsupport::DumpSeed("project_round_trip", data, static_cast<size_t>(c.input.size()));
        const roundtripfuzz::Outcome outcome =
            roundtripfuzz::SaveAndOpen(data, static_cast<size_t>(c.input.size()));
        EXPECT_EQ(outcome.refused, c.refused);
        EXPECT_EQ(outcome.files, c.files);
        EXPECT_EQ(outcome.leftOut, c.leftOut);
    }
}

}  // namespace
