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

// Clipboard formats by name, as the system numbers registered formats: the
// first registration of a name (names compare without regard to case) takes
// the next number from 0xC000 up, and later ones get the same number. Data of
// a format travels in QMimeData under the format's name. 0 when the numbers
// are used up or the name is empty.
uint16_t RegisterClipboardFormat(const QString& name);
// The name of a registered format; "" for any other number.
QString ClipboardFormatName(uint16_t format);

}  // namespace kadkit

// Kadkit's own clipboard format, "Farview common clipboard format", registered
// when the library is mapped.
uint16_t _GetKadClipFormat();
