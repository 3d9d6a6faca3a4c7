#pragma once

#include <QString>

#include <cstdint>

class CKadResourceUtil;

namespace kadkit {

// Kadkit's start and end as a library. The item classes enter the class list
// when the library is mapped; the resource bundle "KadkitRes" is loaded here,
// once the application object exists (it reads the language folder from the
// settings): from the program folder's language sub-folder for the
// application key "Farview 2.10", else from the program folder. A missing
// bundle leaves the loader empty; the start still succeeds.
void KadkitAttach();
// Frees KadkitRes.
void KadkitDetach();
// Kadkit's own loader, holding KadkitRes between attach and detach.
CKadResourceUtil& KadkitResources();

// The program's one table of clipboard formats. Formats keep their numeric
// ids: the fixed ones below, and formats registered by name, numbered as the
// system numbers them: the first registration of a name (names compare
// without regard to case) takes the next number from 0xC000 up, and later
// ones get the same number. Each id stands for a MIME type, which is what a
// drag or the clipboard really carries.
inline constexpr uint32_t kClipText = 1;
inline constexpr uint32_t kClipFileDrop = 15;
// 0 when the numbers are used up or the name is empty.
uint16_t RegisterClipboardFormat(const QString& name);
// The name of a registered format; "" for any other number.
QString ClipboardFormatName(uint32_t format);
// The MIME type a format travels as: "text/plain" for plain text,
// "text/uri-list" for a file list, "application/x-" and the name in lower
// case with dashes for spaces for a registered format; "" for an unknown id.
QString ClipboardFormatMime(uint32_t format);

}  // namespace kadkit

// Kadkit's own clipboard format, "Farview common clipboard format", registered
// when the library is mapped; the one definition for the core and its windows.
uint16_t _GetKadClipFormat();
