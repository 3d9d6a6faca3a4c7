#pragma once

#include <QImage>
#include <QString>

#include <memory>

class QLibrary;

// Loads one language resource bundle at a time and keeps it loaded until the
// next load, UnloadResource or the loader's end. A bundle is either a Qt
// resource file (".rcc", registered with the resource system) or a library
// that carries compiled-in resources; a name given the Windows way
// ("KadkitRes.dll") means the library "libKadkitRes.so" or, when that is
// absent, the resource file "KadkitRes.rcc"; a name ending in ".so" or
// ".rcc" is taken as it is.
//
// Bundles are loaded by absolute path from the program's folder (or its
// language sub-folder) only, never by a search.
//
// The language folder is the value "Directory" of the section "LANGUAGE" in
// the settings of organisation "Tovu" and the caller's application key
// ("Farview 2.10"); it is one folder name relative to the program's folder.
class CKadResourceUtil {
public:
    CKadResourceUtil();
    virtual ~CKadResourceUtil();
    CKadResourceUtil(const CKadResourceUtil&) = delete;
    CKadResourceUtil& operator=(const CKadResourceUtil&) = delete;

    // Frees the current bundle, then loads name from the program's folder.
    // name is a bare file name, or an absolute path inside the program's
    // folder; anything else is refused. Non-zero when loaded.
    int LoadResource(const QString& name);
    // Frees the current bundle, then loads program folder + language folder
    // of appKey + "/" + fileName. The module argument is not used.
    // Non-zero when loaded.
    int LoadResource(const void* module, const QString& appKey, const QString& fileName);

    // The language folder of appKey: "l.eng" when the value is missing,
    // empty, or not a single plain folder name.
    static QString GetLanguageDirectory(const QString& appKey);
    // Stores folder as the language folder. 0 when folder is not a single
    // plain folder name or the settings cannot be written.
    static int SetLanguageDirectory(const QString& appKey, const QString& folder);

    void UnloadResource();
    int IsValid() const;
    // The absolute path of the loaded bundle; "" when none is loaded.
    QString GetResourceHandle() const;

private:
    int LoadFrom(const QString& folder, const QString& fileName);
    bool LoadFile(const QString& path);

    std::unique_ptr<QLibrary> m_library;
    QString m_registeredFile;
    QString m_loadedPath;
};

// Bitmap `id` of the loaded resource bundles (":/bitmap/<id>.bmp", else
// ".png"), at its own size, with the classic 3D greys (0x808080, 0xC0C0C0,
// 0xDFDFDF) replaced by the current palette's shadow, face and light colours
// so that button pictures match the style. Null for 0 (without a lookup) and
// when no bundle holds the bitmap.
QImage _ButtonLoadBitmap(unsigned id);

namespace kadkit {
// The current resource module: where a lookup that names no module of its
// own reads its resources. It is the root of a resource bundle the program
// has mapped into the resource tree (":/farviewtext-1"); "" stands for the
// program's own resources (":"). The program makes its language bundle
// current while it shows that bundle's dialogs.
void SetCurrentResourceModule(const QString& root);
QString CurrentResourceModule();
}  // namespace kadkit
