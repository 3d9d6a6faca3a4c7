/*
 * Builds the folder and file names of CSV recipes. A storage kind other than 3 or 4 falls to the
 * CF card.
 */
#include "formulon/csv/RecipeFileName.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/DebugLog.h"

QString RecipeCsvFolder(uint8_t storageKind)
{
    int root = PATH_CFCARD;
    if (storageKind == 3)
        root = PATH_USB;
    else if (storageKind == 4)
        root = PATH_SDCARD;
    return CProductInfo::PathText(root) + QStringLiteral("Nim_Recipe\\");
}

QString RecipeCsvPath(const QString& folder, uint32_t number, const QString& descriptive)
{
    if (!descriptive.isEmpty()) {
        // Number 7 with "Soup" gives "Fvr00007_Soup.CSV"; 123456 keeps its six digits. Join
        // returns an empty text for a refused name.
        const QString path = CPanelPath::Join(folder, QString::asprintf("Fvr%.5u_", number) + descriptive +
                                                          QStringLiteral(".CSV"));
        if (!path.isEmpty())
            return path;
        platform::DebugLog(QStringLiteral("recipe file name \"%1\" is not a plain name; numbered name used")
                               .arg(descriptive));
    }
    // Plain joining, so folder must end in a separator, as RecipeCsvFolder's does.
    return folder + QString::asprintf("Fvr%.5u.CSV", number);
}
