/*
 * Checks the registry of explicitly loaded libraries and the records it keeps, using a real test
 * module. A module is loaded from the program's folder and handed to a record, which looks up its
 * entry points on demand; the registry then takes the record under a name and owns it. The
 * registry is a single process-wide object, and loaded modules are process-wide too, so a test
 * must leave neither behind. Whether Close unloads the libraries at once depends on an earlier
 * Init.
 */
#include "kernit/system/ExplicitDllInfo.h"
#include "kernit/system/ExplicitDllLoader.h"

#include "platform/DebugLog.h"
#include "platform/Folders.h"

#include <QFile>
#include <QLibrary>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

namespace {

// Not a path: platform::LibraryPath turns this name into the file that is really loaded, and the
// check of the dynamic loader goes through the same function.
const QString kModule = QStringLiteral("kernit_testmodule.dll");

class ExplicitDllLoaderTest : public ::testing::Test {
protected:
    // An empty folder name selects the default program folder, where the test module lies.
    void SetUp() override { platform::SetProgramDirForTesting({}); }
    void TearDown() override { CExplicitDllLoader::ResetForTesting(); }

    // The caller owns the record until the registry accepts it; null means that the module did not
    // load.
    static CExplicitDllInfo* LoadedRecord()
    {
        auto module = CExplicitDllInfo::LoadModule(kModule);
        return module ? new CExplicitDllInfo(std::move(module)) : nullptr;
    }
    // Whether the module's file is mapped in the process, asked of the
    // dynamic loader itself.
    static bool ModuleLoaded()
    {
        // RTLD_NOLOAD only asks and never maps the file. A handle that comes back still counts as
        // one more reference, so it is closed again; otherwise the question itself would keep the
        // module loaded.
        void* handle = dlopen(QFile::encodeName(platform::LibraryPath(kModule)).constData(), RTLD_NOLOAD | RTLD_LAZY);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }
};

using CallEntry = int (*)();

}  // namespace

TEST_F(ExplicitDllLoaderTest, ANameIsRegisteredOnceWithItsFirstRecord)
{
    CExplicitDllLoader* loader = CExplicitDllLoader::Instance();
    EXPECT_EQ(CExplicitDllLoader::GetInstance(), loader);
    loader->Init();
    // A bare pointer, because the registry becomes its owner below, while the second record is
    // held by the test since it will be refused.
    CExplicitDllInfo* first = LoadedRecord();
    ASSERT_TRUE(first);
    std::unique_ptr<CExplicitDllInfo> second(LoadedRecord());
    ASSERT_TRUE(second);

    EXPECT_TRUE(loader->InsertExplictDllInfo(QStringLiteral("FvrWidgets"), first));
    EXPECT_FALSE(loader->InsertExplictDllInfo(QStringLiteral("FvrWidgets"), second.get()));
    // A record under two names would be freed twice when the registry is emptied.
    EXPECT_FALSE(loader->InsertExplictDllInfo(QStringLiteral("Other"), first)) << "one record, one owner";
    EXPECT_EQ(loader->GetExplicitDllInfo(QStringLiteral("FvrWidgets")), first);
    EXPECT_EQ(loader->IsExisted(QStringLiteral("FvrWidgets")), 1);
    // Names compare with case.
    EXPECT_EQ(loader->GetExplicitDllInfo(QStringLiteral("fvrwidgets")), nullptr);
    EXPECT_EQ(loader->IsExisted(QStringLiteral("FVRWIDGETS")), 0);

    // The refused record goes back to the caller; freeing it leaves the
    // registered one's library in place.
    second.reset();
    void* create = first->ResolveEntryPoint(DllEntryPoint::CreateInf);
    ASSERT_TRUE(create);
    // Calling the entry proves more than the pointer does: the code is still mapped although the
    // second record, made from the same file, is gone.
    EXPECT_EQ(reinterpret_cast<CallEntry>(create)(), 1);

    // Asked before Close as well, so that the false afterwards is known to be a change.
    EXPECT_TRUE(ModuleLoaded());
    loader->Close();
    EXPECT_FALSE(ModuleLoaded()) << "Close frees the registered libraries";
    EXPECT_EQ(loader->IsExisted(QStringLiteral("FvrWidgets")), 0);
}

TEST_F(ExplicitDllLoaderTest, CloseWithoutInitFreesNoLibraryUntilTheRegistryGoes)
{
    CExplicitDllLoader* loader = CExplicitDllLoader::Instance();
    ASSERT_TRUE(loader->InsertExplictDllInfo(QStringLiteral("FvrWidgets"), LoadedRecord()));
    loader->Close();
    // Close empties the names even without Init, so the name is gone although its library is still
    // mapped.
    EXPECT_EQ(loader->GetExplicitDllInfo(QStringLiteral("FvrWidgets")), nullptr);
    EXPECT_TRUE(ModuleLoaded());
    // The registry goes away here and takes the libraries with it. The old loader pointer is dead
    // from now on, which is why it is fetched again below.
    CExplicitDllLoader::ResetForTesting();
    EXPECT_EQ(CExplicitDllLoader::GetInstance(), nullptr);
    EXPECT_FALSE(ModuleLoaded());

    // A registry made again after Close works as new.
    loader = CExplicitDllLoader::Instance();
    loader->Init();
    EXPECT_TRUE(loader->InsertExplictDllInfo(QStringLiteral("FvrWidgets"), LoadedRecord()));
    EXPECT_TRUE(ModuleLoaded());
}

TEST_F(ExplicitDllLoaderTest, EntryPointsAreLookedUpOnFirstUseAndAgainAfterAFailure)
{
    std::unique_ptr<CExplicitDllInfo> record(LoadedRecord());
    ASSERT_TRUE(record);
    // The getters only hand out what an earlier look-up remembered; ResolveEntryPoint is what asks
    // the library.
    EXPECT_EQ(record->GetCreateInfFuncPtr(), nullptr);
    void* create = record->ResolveEntryPoint(DllEntryPoint::CreateInf);
    ASSERT_TRUE(create);
    EXPECT_EQ(record->GetCreateInfFuncPtr(), create);
    EXPECT_EQ(reinterpret_cast<CallEntry>(create)(), 1);
    // The module's entries answer different numbers, 1 for CreateInf and 4 here, so a mixed-up
    // entry point would be noticed.
    EXPECT_EQ(reinterpret_cast<CallEntry>(record->ResolveEntryPoint(DllEntryPoint::ReadFromIO))(), 4);
    EXPECT_EQ(record->GetReadFromIOFuncPtr(), record->ResolveEntryPoint(DllEntryPoint::ReadFromIO));
    // The test module has no such entry, and a failure leaves the remembered pointer null.
    EXPECT_EQ(record->ResolveEntryPoint(DllEntryPoint::WriteToIO), nullptr);
    EXPECT_EQ(record->GetWriteToIOFuncPtr(), nullptr);

    // A failed look-up is not remembered: each use asks the library again.
    QStringList log;
    // The sink writes into a local list, so the old one is put back before that list goes out of
    // scope.
    const auto oldSink = platform::SetDebugSink([&log](const QString& line) { log << line; });
    EXPECT_EQ(record->ResolveEntryPoint(DllEntryPoint::WriteToIO), nullptr);
    EXPECT_EQ(log.size(), 1);
    EXPECT_TRUE(log.value(0).contains(QLatin1String("WriteToIO")));
    EXPECT_EQ(record->ResolveEntryPoint(DllEntryPoint::WriteToIO), nullptr);
    // One line per failed look-up: a remembered failure would have left the count at 1.
    EXPECT_EQ(log.size(), 2);
    platform::SetDebugSink(oldSink);
}

TEST_F(ExplicitDllLoaderTest, LibrariesLoadOnlyFromTheProgramsFolder)
{
    // The pointer's type alone does not give the library back, because destroying a QLibrary does
    // not unload it.
    std::unique_ptr<QLibrary> beside = CExplicitDllInfo::LoadModule(kModule);
    EXPECT_TRUE(beside);
    // Given back as every caller must, or it stays loaded for the tests after this one.
    CExplicitDllInfo::ReleaseModule(std::move(beside));
    EXPECT_FALSE(ModuleLoaded());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A path that climbs out of the folder, an absolute path and a plain name without a file are
    // all refused with null.
    for (const char* name : {"../kernit_testmodule.dll", "/tmp/x.dll", "Absent.dll"})
        EXPECT_FALSE(CExplicitDllInfo::LoadModule(QLatin1String(name))) << name;
    // The same name that loaded above now fails, so the folder is looked up anew on a load and not
    // remembered from the first one.
    platform::SetProgramDirForTesting(dir.path());
    EXPECT_FALSE(CExplicitDllInfo::LoadModule(kModule)) << "not beside the program";
    platform::SetProgramDirForTesting({});
}
