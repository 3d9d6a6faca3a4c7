/*
 * Hands out numbered file resources as bytes, taking a file beneath the program module's root if
 * one opens and falling back on constants compiled in here. ProgramFileResource builds the path,
 * tries to open it, and after a failure compares the number with the three built-in ones. The
 * model table goes out in the single-byte form it is stored in, while the two INI texts pass
 * through IniBytes, which widens them to UTF-16. Nothing is cached, so another program module
 * takes effect at the next call.
 */
#include "kernit/resources/ProgramResources.h"

#include "kernit/resources/ResourceModule.h"
#include "platform/ByteWriter.h"

#include <QFile>
#include <QString>

namespace {

// The panel model table: ANSI text, CR LF lines, a header and one line of 36
// comma-separated fields per model.
const char kHMISpecTable[] =
    "ID,Series,HMITYPE,LCDSize,ResX,ResY,ColorMode,SRAMSize,HSDeviceSize,HKDeviceSize,SRAMSizeLog,SRAMSizeRcp,SRAMSizeAlr,MaxCountLog,MaxCountRcp,MaxCountAlr,MaxCountController,FlowAlarmTimer,DDBCache,DIBCache,FlashSizeUser,USBCount,CFCount,SDCount,SoundIn,SoundOut,VideoIn,VideoOut,PIR,Rs2325VVcc,Rs232,Rs422,Rs485,Enet,UserLog,ShMemSize\r\n"
    "1,1,Nim30-BTE,570,320,240,8,128,2,8,64,16,32,32,8,2048,4,30,5,12,4,1,0,0,0,0,0,0,0,0,2,3,3,0,0,16\r\n"
    "2,1,Nim30-BTA,570,320,240,8,512,2,8,256,64,128,32,32,8192,4,30,10,12,10,2,1,0,0,0,0,0,0,0,2,3,3,1,1,32\r\n"
    "3,1,Nim30-TTA,570,320,240,65536,512,2,8,256,64,256,32,32,8192,4,100,10,12,10,2,1,0,0,0,0,0,0,0,2,3,3,1,1,32\r\n"
    "4,1,Nim50-TTA,840,640,480,65536,512,2,8,256,64,256,32,32,8192,4,100,10,12,10,2,1,0,0,0,0,0,0,0,2,3,3,1,1,32\r\n"
    "5,1,Nim70-TTA,1040,640,480,65536,512,2,8,256,64,256,32,32,8192,4,100,10,12,10,2,1,0,0,0,0,0,0,0,2,3,3,1,1,32\r\n"
    "6,1,Nim80-TTA,1210,800,600,65536,512,2,8,256,64,256,32,32,8192,4,100,10,12,10,2,1,0,0,0,0,0,0,0,2,3,3,1,1,32\r\n"
    "7,1,Nim90-TTA,1500,1024,768,65536,512,2,8,256,64,256,32,32,8192,4,100,18,18,20,2,1,0,0,0,0,0,0,0,2,3,3,1,1,32\r\n"
    "8,1,Nim30-TTE,570,320,240,256,128,2,8,64,16,32,32,8,2048,4,100,5,12,4,1,0,0,0,0,0,0,0,0,2,3,3,0,0,16\r\n"
    "10,1,Nim50-TTE,840,640,480,256,128,2,8,64,16,32,32,8,2048,4,100,5,12,4,1,0,0,0,0,0,0,0,0,2,3,3,0,0,16\r\n"
    "11,1,Nim40-TTE,700,800,480,65536,128,2,8,64,16,32,32,8,2048,4,100,5,12,4,1,0,0,0,0,0,0,0,0,2,3,3,0,0,16\r\n"
    "12,1,Nim40-TTA,700,800,480,65536,512,2,8,256,64,256,32,32,8192,4,100,10,12,10,1,0,0,0,0,0,0,0,0,2,3,3,1,1,32\r\n"
    "257,2,iNim70-TTA,1040,800,600,65536,1024,0,16,512,128,256,32,32,8192,16,100,100,55,128,3,0,1,0,1,0,0,1,1,2,3,3,1,1,128\r\n"
    "259,2,iNim80-TTA,1210,800,600,65536,1024,0,16,512,128,256,32,32,8192,16,100,100,55,128,3,0,1,0,1,0,0,1,1,2,3,3,1,1,128\r\n"
    "261,2,iNim90-TTA,1500,1024,768,65536,1024,0,16,512,128,256,32,32,8192,16,100,100,55,128,3,0,1,0,1,0,0,1,1,2,3,3,1,1,128\r\n"
    "263,2,iNim50-TTA,840,800,600,65536,1024,0,16,512,128,256,32,32,8192,16,100,65,55,128,3,0,1,0,1,0,0,0,1,2,3,3,1,1,128\r\n"
    "513,3,eNim40-TTA,700,800,480,65536,128,0,8,64,16,32,32,8,2048,4,100,32,12,64,1,0,0,0,0,0,0,0,0,2,3,1*;3*,1,0,64\r\n"
    "514,3,eNim40-TTE,700,800,480,65536,128,0,8,64,16,32,32,8,2048,4,100,32,12,64,1,0,0,0,0,0,0,0,0,2,3,1*;3*,0,0,64\r\n"
    "515,3,eNim60-TTA,1040,800,480,65536,128,0,8,64,16,32,32,8,2048,4,100,32,12,64,1,0,0,0,0,0,0,0,0,2,3,1*;3*,1,0,64\r\n"
    "516,3,eNim20-TTA,430,480,272,65536,128,0,8,64,16,32,32,8,2048,4,100,32,12,64,1,0,0,0,0,0,0,0,0,2,3,3*,1,0,64\r\n"
    "517,3,eNim30-TTA,560,640,480,65536,128,0,8,64,16,32,32,8,2048,4,100,32,12,64,1,0,0,0,0,0,0,0,0,2,3,3*,1,0,64\r\n"
    "518,3,eNim30-TTE,560,640,480,65536,128,0,8,64,16,32,32,8,2048,4,100,32,12,64,1,0,0,0,0,0,0,0,0,2,3,3*,0,0,64\r\n"
    "528,3,eNim40-THA,700,800,480,65536,128,0,8,64,16,32,32,8,2048,4,100,32,12,64,1,0,0,0,0,0,0,0,0,0,0,3*,1,0,64\r\n"
    "769,4,iNim2-080,840,800,600,65536,1024,0,16,512,128,256,32,32,8192,16,100,100,55,128,3,0,1,0,0,0,0,0,0,2,3,3,2,1,128\r\n"
    "770,4,iNim2-100,1040,800,600,65536,1024,0,16,512,128,256,32,32,8192,16,100,100,55,128,3,0,1,0,0,0,0,0,0,2,3,3,2,1,128\r\n"
    "771,4,iNim2-120,1210,800,600,65536,1024,0,16,512,128,256,32,32,8192,16,100,100,55,128,3,0,1,0,0,0,0,0,0,2,3,3,2,1,128\r\n"
    "772,4,iNim2-150,1500,1024,768,65536,1024,0,16,512,128,256,32,32,8192,16,100,100,55,128,3,0,1,0,0,0,0,0,0,2,3,3,2,1,128\r\n"
    "4097,5,wNim,0,0,0,65536,0,0,1024,1024,124,1024,32,8,2048,16,100,1024,1024,1024,4,0,0,0,0,0,0,0,0,2,3,3*,1,1,128\r\n"
    ;

// The locale folder's first files: no clean-up pending and no language
// chosen; the system dialogs' default face, whose size falls back to 10 for
// every series.
const char kLocaleInf[] =
    "[EtcInfo]\r\n"
    "CleanUp=0\r\n"
    "[LocaleInfo]\r\n"
    "SelLangType=\r\n";
const char kMenuResInf[] =
    "[Configure]\r\n"
    "FaceName=Tahoma\r\n"
    "[FontSize]\r\n";

// INI files are UTF-16LE text without a byte-order mark.
QByteArray IniBytes(const char* text)
{
    platform::ByteWriter out;
    // fromLatin1 turns one byte into one UTF-16 code unit and stops at the closing zero, so the 11
    // characters of "[Configure]" become 22 bytes. The built-in INI texts must therefore stay
    // within Latin-1: a character that the source stores as several bytes would come out as
    // several wrong ones.
    out.WriteUtf16(QString::fromLatin1(text));
    return out.Take();
}

}  // namespace

// An empty result has more than one cause: a number with neither a file nor a built-in constant,
// or a file that opens but holds no bytes. Callers cannot tell these apart from the return value.
QByteArray kernit::ProgramFileResource(int id)
{
    // The path starts from the program's module, not the current one, so making a language module
    // current does not change what is returned here. With the default root, number 158 gives
    // ":/farview/files/158".
    QFile resource(FileResourcePath(GetProgramResourceModule(), unsigned(id)));
    // Opening decides, not content: an empty file still replaces the built-in constant of the same
    // number.
    if (resource.open(QIODevice::ReadOnly))
        return resource.readAll();
    // sizeof also counts the array's closing zero, so one is taken off and the bytes end with the
    // last CR LF. The table must stay an array, since sizeof on a pointer would cut it to a few
    // bytes.
    if (id == RCS_HMI_SPEC)
        return QByteArray(kHMISpecTable, qsizetype(sizeof kHMISpecTable - 1));
    if (id == RCS_LOCALE_INF)
        return IniBytes(kLocaleInf);
    if (id == RCS_MENURES_INF)
        return IniBytes(kMenuResInf);
    return QByteArray();
}
