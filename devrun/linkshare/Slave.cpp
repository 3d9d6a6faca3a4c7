/*
 * Gives slave modules their shared request path and start and stop states. A request handed over
 * by the driver passes the module's frame check, then the module builds the answer, and the
 * wait-before-send is spent here before the answer returns to the caller.
 */
#include "devrun/linkshare/Slave.h"

#include "include/UserMessages.h"

namespace {
constexpr int kFrameComplete = 1;
constexpr int kFrameIncomplete = 2;
}  // namespace

CSlave::CSlave()
{
    m_bSlaveMode = 1;
}

CSlave::~CSlave() = default;

void CSlave::Load(int connection, unsigned long version, const QString& folder)
{
    CDataCollector::Load(connection, version, folder);
    m_pSlaveExtension = m_pExtension;
}

void CSlave::FlexibleInit(unsigned long version, const unsigned char* settings, unsigned int length,
                          unsigned int& used)
{
    CDataCollector::FlexibleInit(version, settings, length, used);
    m_pSlaveExtension = m_pExtension;
}

void CSlave::OnReceivedData(std::recursive_mutex*, unsigned char* data, int length, unsigned char* answer,
                            int& answerLength)
{
    answerLength = 0;
    // Cleared before the frame check, so a value left by an earlier request cannot cause a NAK
    // answer to this one.
    m_nNakValue = 0;
    if (!data || length <= 0)
        return;
    const int check = CheckFrame(data, length);
    // An incomplete frame ends here even if a NAK value was set; that value matters just for
    // frames the check refused.
    if (check == kFrameIncomplete)
        return;
    // A frame the module cannot accept is dropped unless it asked for a NAK.
    if (check != kFrameComplete && m_nNakValue == 0)
        return;
    MakeSlaveAnswer(data, length, answer, answerLength);
    if (answerLength < 0)
        answerLength = 0;
    if (m_nWaitSend != 0 && answer && answerLength > 0)
        WaitWake(m_nWaitSend);
}

int CSlave::Start()
{
    CDataCollector::Start();
    m_bRefreshed = 1;
    return 1;
}

int CSlave::Stop(int)
{
    m_bRefreshed = 1;
    DeleteAllStationArray();
    m_bTimeoutReported = 0;
    ReportError(UM_COMM_TIMEOUT_STATE, static_cast<uintptr_t>(m_nCommID), 1);
    ReportError(UM_COMM_NAK, static_cast<uintptr_t>(m_nCommID), 0);
    return 1;
}
