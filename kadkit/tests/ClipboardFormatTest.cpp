// Needs no application object and no window class: the same file is built
// into a test program that links the core library alone, so a program that
// never loads the window classes still sees the one table of formats.
#include "kadkit/KadkitLibrary.h"

#include "kadkit/tests/QtPrint.h"

#include <gtest/gtest.h>

namespace {

TEST(ClipboardFormatTable, KadkitsFormatHasItsIdNameAndMimeType)
{
    const uint16_t format = _GetKadClipFormat();
    EXPECT_GE(format, 0xC000);
    EXPECT_EQ(kadkit::ClipboardFormatName(format), "Farview common clipboard format");
    EXPECT_EQ(kadkit::ClipboardFormatMime(format), "application/x-farview-common-clipboard-format");
    EXPECT_EQ(kadkit::RegisterClipboardFormat("FARVIEW COMMON CLIPBOARD FORMAT"), format);
}

TEST(ClipboardFormatTable, NamesTakeTheNextIdsAndFixedFormatsHaveTheirOwnTypes)
{
    const uint16_t other = kadkit::RegisterClipboardFormat("Another format");
    EXPECT_NE(other, _GetKadClipFormat());
    EXPECT_GE(other, 0xC000);
    EXPECT_EQ(kadkit::RegisterClipboardFormat("Another format"), other);
    EXPECT_EQ(kadkit::ClipboardFormatMime(other), "application/x-another-format");
    EXPECT_EQ(kadkit::ClipboardFormatMime(kadkit::kClipText), "text/plain");
    EXPECT_EQ(kadkit::ClipboardFormatMime(kadkit::kClipFileDrop), "text/uri-list");

    EXPECT_EQ(kadkit::RegisterClipboardFormat(QString()), 0);
    for (uint32_t unknown : {0u, 2u, 0xFFFFu, 0x1C000u}) {
        EXPECT_EQ(kadkit::ClipboardFormatName(unknown), QString()) << unknown;
        EXPECT_EQ(kadkit::ClipboardFormatMime(unknown), QString()) << unknown;
    }
}

}  // namespace
