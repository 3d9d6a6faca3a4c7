/*
 * Samples on the calling thread: Start only stores the count and the started mark, and Sample does
 * the recording.
 */
#include "diarist/exec/InstantLoggingExec.h"

#include "diarist/recorder/LoggingRecorder.h"

CInstantLoggingExec::CInstantLoggingExec(uint8_t id, CLoggingFilter* filter, bool clearAfterBackup, bool mail)
    : CLoggingExec(id, filter, clearAfterBackup, mail)
{
}

bool CInstantLoggingExec::Start(int repeatCount)
{
    SetRepeatCount(repeatCount);
    m_started = true;
    return false;
}

bool CInstantLoggingExec::Sample()
{
    CLoggingRecorder* recorder = GetLoggingRecorderObj();
    // The recorder test comes first because HandleFullRing uses the recorder unchecked.
    if (!recorder || HandleFullRing())
        return false;
    RecordSample();
    ReportFullAfterRecord();
    SetRepeatCount(kRepeatAfterSample);
    return true;
}
