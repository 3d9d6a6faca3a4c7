// The question before the frame's Save or Save As writes over a document
// that opened without part of what it holds, with the program's real boxes.

#include "farview/tests/DocumentProject.h"
#include "farview/tests/FrameFixture.h"
#include "farview/tests/LocalFiles.h"

#include "farview/documents/ProjectFile.h"
#include "testsupport/WhenModal.h"

#include <QAction>
#include <QMessageBox>
#include <QTest>

#include <deque>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a path reaches (device and inode); zeros when none.
std::pair<dev_t, ino_t> Identity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino};
}

class FrameSaveOverTest : public FrameEnvironment {
protected:
    void SetUp() override
    {
        FrameEnvironment::SetUp();
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
        // The frame's online projects are documents, each with a mirror of its own.
        CMainFrame::SetOnlineProjectFactory([this] {
            auto made = std::make_unique<DocumentProject>();
            made->mirrorRoot = dir.filePath(QStringLiteral("mirror-%1").arg(++projectsMade));
            QDir().mkpath(made->mirrorRoot);
            project = made.get();
            return made;
        });
        CMainFrame::SetDocumentFactoryForTesting(
            [this] { return std::make_unique<AnsweredProjectFile>(fileAnswers); });
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }
    void TearDown() override
    {
        frame.reset();
        CMainFrame::SetDocumentFactoryForTesting({});
        FrameEnvironment::TearDown();
    }

    // A document whose log file among the storages is damaged: it opens
    // without that file.
    QByteArray DamagedDocument()
    {
        DocumentProject source;
        source.mirrorRoot = dir.filePath(QStringLiteral("source"));
        WriteLocal(source.mirrorRoot + "/FlashDisk/property.dat", QByteArray("\x01\x02\x03", 3));
        WriteLocal(source.mirrorRoot + "/Storage Card/Nim_Recipe/Fvr00001.CSV", "1,25,25,35\r\n");
        WriteLocal(source.mirrorRoot + "/USB Storage/Logging/day 1.csv", QByteArray(4096, 'L'));
        source.panelAddress = 0xC0A80A05;
        std::deque<QString> answers{dir.filePath(QStringLiteral("whole.xrt"))};
        AnsweredProjectFile file(answers);
        file.SetUp(&source, QString::fromLatin1(CProjectFile::kFilterFormat),
                   QString::fromLatin1(CProjectFile::kExtension), CProjectDocument::kSignature,
                   CProjectDocument::kVersion);
        if (file.Save(false, 0).isEmpty())
            return {};
        QByteArray document = ReadLocal(dir.filePath(QStringLiteral("whole.xrt")));
        if (PatchEntryHeaders(document, "USB Storage\\Logging\\day 1.csv", 14, 16,
                              QByteArray("\xEF\xBE\xAD\xDE", 4)) != 2)
            return {};
        return document;
    }

    // How a user leaves a box without choosing in it.
    enum class Leave { returnKey, escapeKey, closedWindow };
    static const char* Named(Leave leave)
    {
        switch (leave) {
        case Leave::returnKey: return "Return";
        case Leave::escapeKey: return "Escape";
        case Leave::closedWindow: return "its window closed";
        }
        return "";
    }

    // The boxes a command shows, with the program's real boxes: each is left
    // as `leave` says, through its window.
    struct Answered {
        QString text;
        // The button that ended it; none for a box that closed unanswered.
        QMessageBox::StandardButton pressed = QMessageBox::NoButton;
        bool ended = false;  // gone once left, without the test's own ending
    };
    std::vector<Answered> AnsweredBy(int command, Leave leave)
    {
        auto answered = std::make_shared<std::vector<Answered>>();
        auto waiting = std::make_shared<bool>(true);
        SetMessageBoxHookForTesting({});
        testsupport::WhenModal([answered, waiting, leave](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!*waiting || !box || !box->windowHandle())
                return;
            answered->push_back({box->text()});
            const size_t index = answered->size() - 1;
            QObject::connect(box, &QMessageBox::buttonClicked, box,
                             [answered, box, index](QAbstractButton* button) {
                                 (*answered)[index].pressed = box->standardButton(button);
                             });
            switch (leave) {
            case Leave::returnKey: QTest::keyClick(box->windowHandle(), Qt::Key_Return); break;
            case Leave::escapeKey: QTest::keyClick(box->windowHandle(), Qt::Key_Escape); break;
            // As the window manager's close button asks it to.
            case Leave::closedWindow: box->windowHandle()->close(); break;
            }
            (*answered)[index].ended = !box->isVisible();
            // A box that was not left ends here, unanswered.
            if (box->isVisible())
                box->done(0);
        });
        frame->Action(command)->trigger();
        *waiting = false;
        SetMessageBoxHookForTesting([this](const QString& text, QMessageBox::Icon icon) {
            boxes.push_back({text, icon});
            return static_cast<int>(QMessageBox::Ok);
        });
        return *answered;
    }

    std::unique_ptr<CMainFrame> frame;
    std::deque<QString> fileAnswers;
};

// After a document opened without a damaged file of its storages, every way
// a save can reach its file asks before writing over it, and Return, Escape
// and the box's window closed each keep the file as it is: its own name; a
// link to it; its path spelled with "." and ".."; its own name again after a
// save under another name; the name it was renamed to while open. A save
// onto another file asks nothing, nor one onto a new file made where the
// opened one was removed.
TEST_F(FrameSaveOverTest,
       EveryWayASaveReachesTheFileItOpenedWithoutPartOfAsksAndReturnEscapeOrClosingKeepsIt)
{
    const QByteArray damaged = DamagedDocument();
    ASSERT_FALSE(damaged.isEmpty());
    struct Case {
        const char* name;
        // Readies the way in after the open; the name the save is given.
        std::function<QString(const QString& opened)> reach;
        int command;
        bool asks;
        bool originalStays;  // where it asks nothing: the opened file is still there
    };
    const QString docs = dir.filePath(QStringLiteral("docs"));
    const Case cases[] = {
        {"its own name", [](const QString& opened) { return opened; }, CMainFrame::ID_SAVE, true,
         true},
        {"a link to it",
         [&](const QString& opened) {
             const QString link = docs + QStringLiteral("/link.xrt");
             return QFile::link(opened, link) ? link : QString();
         },
         CMainFrame::ID_SAVE_AS, true, true},
        {"its path with \".\" and \"..\"",
         [&](const QString& opened) {
             QDir().mkpath(docs + QStringLiteral("/sub"));
             return docs + QStringLiteral("/./sub/../") + QFileInfo(opened).fileName();
         },
         CMainFrame::ID_SAVE, true, true},
        {"its own name after a save under another name",
         [&](const QString& opened) {
             fileAnswers = {docs + QStringLiteral("/elsewhere.xrt")};
             frame->Action(CMainFrame::ID_SAVE_AS)->trigger();
             return QFileInfo::exists(docs + QStringLiteral("/elsewhere.xrt")) ? opened : QString();
         },
         CMainFrame::ID_SAVE_AS, true, true},
        {"the name it was renamed to while open",
         [&](const QString& opened) {
             const QString renamed = docs + QStringLiteral("/renamed.xrt");
             return QFile::rename(opened, renamed) ? renamed : QString();
         },
         CMainFrame::ID_SAVE, true, true},
        {"another file",
         [&](const QString&) {
             const QString other = docs + QStringLiteral("/other.xrt");
             WriteLocal(other, damaged);
             return other;
         },
         CMainFrame::ID_SAVE, false, true},
        // The file it opened from is gone: nothing is left to lose.
        {"a new file made where it was removed",
         [&](const QString& opened) {
             if (!QFile::remove(opened))
                 return QString();
             WriteLocal(opened, damaged);
             return opened;
         },
         CMainFrame::ID_SAVE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Where nothing asks, one way of leaving a box is as good as another.
        std::vector<Leave> ways{Leave::returnKey};
        if (c.asks)
            ways = {Leave::returnKey, Leave::escapeKey, Leave::closedWindow};
        for (const Leave leave : ways) {
            SCOPED_TRACE(Named(leave));
            QDir(docs).removeRecursively();
            const QString opened = docs + QStringLiteral("/opened.xrt");
            WriteLocal(opened, damaged);
            const auto original = Identity(opened);
            boxes.clear();
            ASSERT_TRUE(frame->OpenDocument(opened));
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].text.startsWith("Opened " + opened + ", but without"))
                << boxes[0].text.toStdString();
            // Connected, as after the open's connection: Save is at hand.
            project->connected = true;
            frame->UpdateCommandUI();
            ASSERT_TRUE(frame->Action(c.command)->isEnabled());

            const QString target = c.reach(opened);
            ASSERT_FALSE(target.isEmpty());
            fileAnswers = {target};
            const std::vector<Answered> answered = AnsweredBy(c.command, leave);
            if (c.asks) {
                EXPECT_EQ(answered.size(), 1u);
                for (const Answered& box : answered) {
                    EXPECT_TRUE(box.text.startsWith("Save over " + target +
                                                    "?\nIt opened without a damaged file of its "
                                                    "storages."))
                        << box.text.toStdString();
                    EXPECT_TRUE(box.ended);
                    EXPECT_EQ(box.pressed, leave == Leave::closedWindow ? QMessageBox::NoButton
                                                                        : QMessageBox::No);
                }
                EXPECT_EQ(Identity(target), original);
                EXPECT_EQ(ReadLocal(target), damaged);
            } else {
                EXPECT_TRUE(answered.empty()) << answered[0].text.toStdString();
                EXPECT_NE(ReadLocal(target), damaged);
                if (c.originalStays)
                    EXPECT_EQ(ReadLocal(opened), damaged);
            }
        }
    }
}

}  // namespace
