/*
 * Runs the modal progress dialog with a worker callback and checks what its bar and picture show.
 * In the first test the worker sets up the dialog and then blocks on an event, which holds the
 * dialog open. A repeating timer looks at the widgets meanwhile, copies their state and sets the
 * event, so the worker can finish and DoModal can return. The second test's worker returns at
 * once, and the picture must then still be unloaded. Both tests load the language bundle first and
 * reset it at the end.
 */
#include "farview/session/ProgressDlg.h"
#include "farview/shell/LanguageResources.h"
#include "farview/tests/TestApplication.h"
#include "kadkit/ui/PictureEx.h"
#include "kadkit/ui/TextProgressCtrl.h"
#include "platform/Event.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Limits both the worker's wait and the fallback timer, so a dialog that never reaches the
// expected state fails the test instead of hanging it.
constexpr uint32_t kBoundMs = 10000;

// What the dialog showed while its worker waited.
struct Seen {
    bool shown = false;
    int position = -1;
    QString barText;
    bool playing = false;
    QSize pictureSize;
    // True when the corner and centre pixels differ, at 160 by 48 those at (0, 0) and (80, 24); a
    // frame of one flat colour gives false.
    bool pictureDrawn = false;
    QImage dialog;
};

// The upload's use of the dialog: the busy picture loaded and animated, the
// bar's range and a step set, then the worker waits while the dialog shows.
TEST(ProgressDlgPicture, TheBarShowsItsPercentageAndTheBundlesPictureAnimates)
{
    EnsureApplication();
    ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    platform::Event release(true, false);
    CProgressDlg dlg;
    dlg.SetWorker(
        [](CProgressDlg* d, void* user, intptr_t, intptr_t) {
            d->LoadPicture(1);
            d->StartAnimation();
            // Step 2 in a range of 4 is 2 / 4, the 50% expected of the bar's text.
            d->SetRange(4);
            d->SetStep(QStringLiteral("Uploading the project files..."), 2);
            static_cast<platform::Event*>(user)->Wait(kBoundMs);
            d->StopAnimation();
            return 1;
        },
        &release);
    Seen seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        CPictureEx* picture = dlg.Picture();
        if (!dlg.isVisible() || !picture->IsPlaying() || dlg.ProgressBar()->GetPos() != 2)
            return;
        const QImage frame = picture->Snapshot();
        // Filled by position, so the values must keep the order of the fields in Seen. The copy
        // comes before the release, because the worker then stops the animation.
        seen = {true,
                dlg.ProgressBar()->GetPos(),
                dlg.ProgressBar()->DisplayedText(),
                picture->IsPlaying() != 0,
                picture->GetSize(),
                frame.pixel(0, 0) != frame.pixel(frame.width() / 2, frame.height() / 2),
                dlg.grab().toImage()};
        look.stop();
        release.Set();
    });
    look.start(10);
    QTimer::singleShot(kBoundMs, [&] { release.Set(); });
    EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);

    ASSERT_TRUE(seen.shown) << "the dialog showed the step and the animation";
    EXPECT_EQ(seen.barText, QStringLiteral("50%"));
    EXPECT_TRUE(seen.playing);
    EXPECT_EQ(seen.pictureSize, QSize(160, 48)) << "the bundle's busy picture";
    EXPECT_TRUE(seen.pictureDrawn);
    EXPECT_FALSE(dlg.Picture()->IsPlaying()) << "stopped with the worker";
    EXPECT_EQ(dlg.StepText(), QStringLiteral("Uploading the project files..."));

    const QString folder = qEnvironmentVariable("FARVIEW_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        ASSERT_TRUE(seen.dialog.save(folder + QStringLiteral("/progress-dialog.png"))) << qPrintable(folder);
    CLanguageResources::ResetForTesting();
}

// A worker that ends before the dialog would show never has its picture
// decoded: the quick exchanges of a connect pay nothing for it.
TEST(ProgressDlgPicture, AShortOperationNeverLoadsThePicture)
{
    EnsureApplication();
    ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    CProgressDlg dlg;
    dlg.SetWorker(
        [](CProgressDlg* d, void*, intptr_t, intptr_t) {
            d->LoadPicture(1);
            d->StartAnimation();
            d->StopAnimation();
            return 1;
        },
        nullptr);
    EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.Picture()->IsAnimatedGIF()) << "nothing decoded";
    EXPECT_TRUE(dlg.Picture()->GetSize().isEmpty());
    EXPECT_FALSE(dlg.Picture()->IsPlaying());
    CLanguageResources::ResetForTesting();
}

}  // namespace
