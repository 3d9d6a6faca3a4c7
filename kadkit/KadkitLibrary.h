#pragma once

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

}  // namespace kadkit
