/*
 * Checks which widget counts as the active view, and what activating a frame or opening a document
 * makes visible. _GetActiveView is given no window and finds the main window by itself, so its
 * results depend on which QMainWindow objects are alive at that moment.
 */
#include "kadkit/ui/FrameHelpers.h"

#include "kadkit/tests/TestApplication.h"

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Owns the frame it makes, so the pointer it returns is good only until the next CreateNewFrame or
// the document's end. The view is borrowed and belongs to its window.
class FakeDocument : public CKadDocument {
public:
    QWidget* view = nullptr;
    std::unique_ptr<QWidget> madeFrame;
    int framesMade = 0;

    QWidget* GetFirstView() const override { return view; }
    QWidget* CreateNewFrame() override
    {
        ++framesMade;
        madeFrame = std::make_unique<QLabel>(QStringLiteral("new frame"));
        return madeFrame.get();
    }
};

TEST(FrameHelpers, ActiveViewIsTheCentreOfTheMainWindowOrOfItsActiveSubWindow)
{
    TestApplication();
    EXPECT_EQ(_GetActiveView(), nullptr) << "no main window";
    {
        // The inner scope destroys this window before the one with sub-windows is made, so the two
        // never compete as the main window.
        QMainWindow main;
        EXPECT_EQ(_GetActiveView(), nullptr) << "no view";
        auto* view = new QLabel(QStringLiteral("view"));
        main.setCentralWidget(view);
        EXPECT_EQ(_GetActiveView(), view);
    }
    QMainWindow main;
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    // addSubWindow wraps the label in a frame. The active view is expected to be the label inside,
    // not that frame.
    QMdiSubWindow* firstFrame = area->addSubWindow(first);
    area->addSubWindow(second);
    main.show();
    area->setActiveSubWindow(firstFrame);
    EXPECT_EQ(_GetActiveView(), first);
    // Activating the other view's frame makes it the active view.
    _ActivateFrame(second);
    EXPECT_EQ(_GetActiveView(), second);
}

TEST(FrameHelpers, OpeningADocumentShowsItsViewOrMakesAFrameForIt)
{
    TestApplication();
    QMainWindow main;
    auto* view = new QLabel(QStringLiteral("view"));
    main.setCentralWidget(view);
    main.showMinimized();

    FakeDocument shown;
    shown.view = view;
    _OpenDocument(&shown);
    EXPECT_FALSE(main.isMinimized()) << "a minimised frame is restored";
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(shown.framesMade, 0);

    FakeDocument unseen;
    // With no view to show, the document must be asked for a frame, and that frame must then be
    // shown.
    _OpenDocument(&unseen);
    EXPECT_EQ(unseen.framesMade, 1);
    ASSERT_NE(unseen.madeFrame, nullptr);
    EXPECT_TRUE(unseen.madeFrame->isVisible());

    // Null is accepted by both calls; returning normally is all that is tested.
    _OpenDocument(nullptr);
    _ActivateFrame(nullptr);
}

}  // namespace
