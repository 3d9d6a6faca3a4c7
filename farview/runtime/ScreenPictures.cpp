#include "farview/runtime/ScreenPictures.h"

#include "farview/runtime/DrawingThreads.h"
#include "vistel/drawing/SparePictures.h"

namespace {

constexpr size_t kScreenPictures = 3;

// Never destroyed: a making still running at exit is not waited for.
CDrawingThreads::Job& Making()
{
    static auto* job = new CDrawingThreads::Job;
    return *job;
}

}  // namespace

void CScreenPictures::Prepare(QSize size)
{
    CDrawingThreads::Job& job = Making();
    if (size.isEmpty() || job.Active())
        return;
    job = CDrawingThreads::Instance().Start([size] { CSparePictures::Prepare(size, kScreenPictures); });
}

void CScreenPictures::Wait()
{
    CDrawingThreads::Job& job = Making();
    if (job.Active())
        job.Wait();
}
