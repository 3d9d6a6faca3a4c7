#pragma once

#include "farview/tests/runtime/ScreenManagerFixture.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "tools/sampleproject/FirstScreen.h"
#include "tools/sampleproject/SampleProject.h"
#include "vistel/drawing/FontBufferManager.h"

// The sample project's first screen, built by the screen factory on a screen
// window of display 0 (the panel's 800 x 600) with the internal devices the
// test sets; the PLC devices stay unread, as before the first scan of a
// connection.
class SampleScreenTest : public ScreenManagerTest {
protected:
    static constexpr uint32_t kFirstScreenId = 0x60000 | sampleproject::kFirstScreen;
    static constexpr int kPanelWidth = 800;
    static constexpr int kPanelHeight = 600;

    void SetUp() override
    {
        ScreenManagerTest::SetUp();
        CSharedMemory::Instance()->Init();
        CFontBufferManager::Instance()->Init();
    }
    void TearDown() override
    {
        manager.reset();
        CFontBufferManager::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        ScreenManagerTest::TearDown();
    }

    // Writes the sample project, with more to it when the test asks, and
    // registers display 0.
    void WriteSample(const std::function<void(testsupport::Project&)>& change = {})
    {
        testsupport::Project project = sampleproject::SampleProject();
        if (change)
            change(project);
        WriteProject(project);
        CProjectProperty* property = CProjectProperty::Instance();
        uint32_t version = 0;
        ASSERT_TRUE(property->LoadPropertyFile(PropertyPath(), version));
        CScreenList* list = CScreenList::Instance();
        list->Init();
        _tagDispDevInfo display;
        display.width = kPanelWidth;
        display.height = kPanelHeight;
        list->InsertDisplayInfo(&display);
    }

    template <typename T>
    static void SetInternal(const CDeviceInfo& device, T value)
    {
        ASSERT_TRUE(CInternalMemory::Instance()->SetDevData(device, &value, int(sizeof(T))));
    }

    // A screen window of the panel's size showing the first screen, its
    // first scan done and presented.
    void ShowFirstScreen(QWidget* parent = nullptr)
    {
        manager = std::make_unique<CScreenManager>(parent);
        manager->resize(kPanelWidth, kPanelHeight);
        manager->show();
        manager->SetDisplay(0);
        manager->Init();
        manager->CreateBackBuffer();
        ASSERT_EQ(manager->ShowScreen(kFirstScreenId), 0);
        ASSERT_NE(manager->GetCurrentScreen(), nullptr);
        ASSERT_TRUE(ScanAndWait());
        ASSERT_TRUE(testsupport::Eventually([&] { return manager->Presentations() > 0; }));
    }
};
