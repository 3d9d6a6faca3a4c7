/*
 * Plays an animated image by picking a frame at each refresh and painting it when asked.
 * MakeDrawRegion has the run and pause bits read into flags, StepFrame turns those flags into a
 * frame index, and Draw fetches that frame from the shared image buffer. Draw also brings back the
 * frame count, which StepFrame needs to wrap the index at a later refresh. Open must come before a
 * new run, since it drops the index, the count and the data flag.
 */
#include "vistel/objects/AniObject.h"

#include "kernit/resources/ImageManager.h"
#include "platform/Clock.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/drawing/ImageBufferManager.h"

#include <QPainter>

#include <algorithm>
#include <vector>

CAniObject::CAniObject(QPainter* drawDC, uint32_t depth, bool alwaysRun, uint16_t frameTimeMs)
    : CGraphic(drawDC, depth), m_frameTimeMs(frameTimeMs), m_alwaysRun(alwaysRun)
{
    m_pImageManager = CImageManager::GetInstance();
    // kPauseBit is index 2, so three slots are needed although two devices are set.
    AddDeviceSlots(3);
}

CAniObject::~CAniObject() = default;

void CAniObject::SetImagePath(const QString& name)
{
    const CImageManager* images = CImageManager::GetInstance();
    m_imagePath = (images ? images->GetImageDir() : QString()) + name;
}

void CAniObject::SetPosition(int x, int y, int width, int height)
{
    SetOffset(x, y);
    m_width = width;
    m_height = height;
}

void CAniObject::SetTransparent(bool use, COLORREF keyColor)
{
    m_transparent = use;
    m_keyColor = keyColor;
}

void CAniObject::SetDevices(CDeviceInfo* runBit, CDeviceInfo* pauseBit)
{
    SetDevice(kRunBit, runBit);
    SetDevice(kPauseBit, pauseBit);
}

void CAniObject::Open()
{
    // From -1 the first step gives -1 + 1 = 0, and the count of 0 also sends it to frame 0.
    m_frameIndex = -1;
    m_frameCount = 0;
    m_hasData = false;
}

uint8_t CAniObject::ReadBit(CDeviceInfo* device, uint8_t& value)
{
    // Zeros make a read that writes nothing count as 0, and the minimum of 4 keeps bytes[0] valid
    // even for a size of 0.
    std::vector<uint8_t> bytes(std::max<size_t>(device->m_Device.m_nSize, 4), 0);
    const uint8_t status =
        CGraphicMemWrap::GetDevData(*device, bytes.data(), device->m_Device.m_nSize);
    value = bytes[0] != 0 ? 1 : 0;
    return status;
}

bool CAniObject::ReadBits()
{
    uint8_t run = 0;
    uint8_t pause = 0;
    CDeviceInfo* runBit = GetDevice(kRunBit);
    CDeviceInfo* pauseBit = GetDevice(kPauseBit);
    // Without a run bit the status stays DEV_STATUS_NONE, so m_hasData goes false and Draw paints
    // nothing.
    uint8_t status = runBit ? ReadBit(runBit, run) : DEV_STATUS_NONE;
    // The pause status replaces the run status, so one bad read makes the pair invalid. With no
    // pause bit, pause stays 0 and the image counts as not paused.
    if (status == DEV_STATUS_VALID && pauseBit)
        status = ReadBit(pauseBit, pause);
    if (!m_hasData && status != DEV_STATUS_NONE)
        m_redraw = true;
    m_hasData = status != DEV_STATUS_NONE;
    if (bool(run) != m_running) {
        // A start shows the next frame at once; a stop goes back to the first.
        if (run)
            m_lastAdvance = 0;
        else
            m_redraw = true;
        m_running = run;
    }
    if ((pause == 0) != m_notPaused) {
        if (pause == 0)
            m_lastAdvance = 0;
        m_notPaused = pause == 0;
    }
    if (m_running && m_notPaused)
        m_redraw = true;
    return status == DEV_STATUS_VALID;
}

bool CAniObject::StepFrame(bool result)
{
    if (m_running && m_notPaused) {
        const uint32_t now = platform::CurrentClock().TickCount();
        m_redraw = false;
        // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFF00 to 0x100 it
        // gives 512 ms. A m_lastAdvance of 0 makes the elapsed time look long, which is how a
        // start or resume advances at once.
        if (now - m_lastAdvance > m_frameTimeMs) {
            // The count is what the cache reported at the last draw.
            const int next = m_frameIndex + 1;
            m_frameIndex = next >= m_frameCount ? 0 : next;
            m_lastAdvance = now;
            return result;
        }
        return false;
    }
    if (m_running) {
        // Paused: the index is held, and -1 becomes 0 so that there is a frame to show.
        m_redraw = false;
        if (m_frameIndex == -1)
            m_frameIndex = 0;
        return true;
    }
    if (m_hasData) {
        m_frameIndex = 0;
        m_redraw = false;
        return true;
    }
    return result;
}

bool CAniObject::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    bool result = _UpdateVisible();
    if (m_visible) {
        if (m_alwaysRun) {
            result = true;
        } else if (ReadBits()) {
            if (result)
                m_redraw = true;
            else if (addToRegion)
                result = m_redraw;
            else
                m_redraw = false;
        }
        // These flags stand in for the device bits, so StepFrame takes its timed branch and Draw
        // passes its data test.
        if (m_alwaysRun)
            m_hasData = m_running = m_notPaused = m_redraw = true;
        if (m_redraw)
            result = StepFrame(result);
    }
    if (addToRegion) {
        if (result)
            _AddToRegion(region);
        m_changed = result;
    } else {
        m_changed = true;
    }
    return result;
}

int CAniObject::IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect)
{
    const int answer = _CommonRegionTest(region, onlyChanged, testRect);
    // A frame is drawn only where the region meets the rectangle.
    if (m_visible && testRect)
        m_changed = answer != 0;
    return answer;
}

void CAniObject::Draw(const QRegion*)
{
    QPainter* dc = GetDrawDC();
    CImageBufferManager* cache = CImageBufferManager::GetInstance();
    if (!m_hasData || !m_visible || !(m_alwaysRun || m_changed) || !dc || !cache)
        return;
    // The lock is held from the lookup to the last paint because the frame belongs to the shared
    // buffer. An early return in between would have to unlock first.
    cache->Lock();
    QSize size;
    uint64_t record = 0;
    const QRect rect = GetRect();
    const QImage* frame =
        cache->GetAniGIFFrame(dc, m_imageId, unsigned(m_frameIndex), size, m_frameCount, record);
    if (!frame) {
        // An index the cache no longer holds starts the animation again.
        frame = cache->GetAniGIFFrame(dc, m_imageId, 0, size, m_frameCount, record);
        if (frame)
            m_frameIndex = 0;
    }
    const bool keyed = m_transparent && (record & CImageBufferManager::kOpaque) == 0;
    const COLORREF key = COLORREF(record & 0xFFFFFFFFu);
    if (frame) {
        if (keyed)
            _TransparentBlt(*dc, rect, *frame, QRect(QPoint(0, 0), size), key);
        else
            dc->drawImage(rect, *frame, QRect(QPoint(0, 0), size));
    } else if (CDIBSectionLite* still = cache->GetAniGIFFrame(
                   dc, m_imageId, unsigned(std::max(m_frameIndex, 0)), m_frameCount, record)) {
        // The second lookup fills record again, so the opaque flag has to be tested anew.
        const bool stillKeyed = m_transparent && (record & CImageBufferManager::kOpaque) == 0;
        if (stillKeyed)
            still->TransparentDraw(*dc, rect.topLeft(), rect.size(),
                                   uint32_t(record & 0xFFFFFFFFu));
        else
            still->Stretch(*dc, rect.topLeft(), rect.size());
    }
    cache->UnLock();
}
