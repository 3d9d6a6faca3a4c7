/*
 * Sets up the session machine of the authoring-tool link and names the tokens of its protocol.
 * Construction first places the machine in the Initial state, then hands the communication manager
 * two functions through which it can run work that belongs to the session states. The Initial
 * state, fetched through its Instance call with this machine as argument, is used again for
 * returning to the start and for building the default answer. The name table stands apart from
 * this: the lookup reads it and no state of the machine is involved.
 */
#include "linkwell/session/StatemachineNimBD.h"

#include "linkwell/services/CommManager.h"
#include "linkwell/services/NimBDUtil.h"
#include "linkwell/session/StateNimBDInitial.h"
#include "linkwell/session/StateNimBDModUpdate.h"

// The lookup stops at the row of token 255, so a new row must stand before it. The order of the
// other rows does not matter, and numbers above 255, such as 1001, are found because they come
// before the end row.
const _CMDHELP g_CmdHelpString[] = {
    {0, u""},
    {1, u"COMMAND_REQUEST_UPLOADITEMINFO"},
    {2, u"COMMAND_DOWNLOAD_START_ALL"},
    {3, u"COMMAND_DOWNLOAD_START_PARTIAL"},
    {4, u"COMMAND_DOWNLOAD_START_MODIFIED"},
    {5, u"COMMAND_DOWNLOAD_PRJZIP"},
    {6, u"COMMAND_DOWNLOAD_HMIFILE"},
    {7, u"COMMAND_DOWNLOAD_FONTFILE"},
    {8, u"COMMAND_DOWNLOAD_END"},
    {9, u"COMMAND_UPLOAD_PRJZIP"},
    {10, u"COMMAND_UPLOAD_LOG"},
    {11, u"COMMAND_UPLOAD_RECIPE"},
    {12, u"COMMAND_UPLOAD_ALARM"},
    {13, u"COMMAND_UPLOAD_IMAGE"},
    {14, u"COMMAND_UPLOAD_SCR_IMG"},
    {15, u"COMMAND_GET_FILEINFO"},
    {16, u"COMMAND_REQUEST_PRJID"},
    {17, u"COMMAND_CHECK_CONNECTIONPW"},
    {18, u"COMMAND_REQUEST_ENGINEVER"},
    {19, u"COMMAND_REQUEST_HMIFILEVER"},
    {20, u"COMMAND_DOWNLOAD_START_ENGINE"},
    {21, u"COMMAND_DOWNLOAD_ENGINE_FILE"},
    {22, u"COMMAND_DOWNLOAD_END_ENGINE"},
    {23, u"COMMAND_DOWNLOAD_IMAGEFILE"},
    {24, u"COMMAND_SET_HMIPATH"},
    {25, u"COMMAND_REQUEST_DEVICEINFO"},
    {26, u"COMMAND_SET_CONNECTIONPW"},
    {27, u"COMMAND_REQUEST_DEVTIME"},
    {28, u"COMMAND_SET_DEVTIME"},
    {29, u"COMMAND_CONFIRM_DOWNLOAD_ALL"},
    {30, u"COMMAND_CONFIRM_DOWNLOAD_PARTIAL"},
    {31, u"COMMAND_PASSWORD_EXISTS"},
    {32, u"COMMAND_UPLOAD_MONITOR_DATA"},
    {33, u"COMMAND_SET_BUZZER"},
    {34, u"COMMAND_SET_BACKLIGHT"},
    {35, u"COMMAND_SET_CONTRAST"},
    {36, u"COMMAND_SET_DEVICEINFO"},
    {37, u"COMMAND_GET_STATE"},
    {38, u"COMMAND_REQUEST_MONITOR_DATA"},
    {39, u"COMMAND_REQUEST_MONITORDATA_FILE_LIST"},
    {40, u"COMMAND_UPLOAD_FILE"},
    {41, u"COMMAND_FOR_MASS_PRODUCTION"},
    {42, u"COMMAND_DOWNLOAD_DRIVERFILE"},
    {43, u"COMMAND_HSCOMM_USE"},
    {44, u"COMMAND_REQUEST_MODULEVER"},
    {45, u"COMMAND_UPDATE_MODULE_LIST"},
    {46, u"COMMAND_UPDATE_READY_CHECK"},
    {47, u"COMMAND_UPDATE_MODULE_END"},
    {48, u"COMMAND_DELETE_MODULELIST"},
    {49, u"COMMAND_UPDATE_MODULE"},
    {50, u"COMMAND_DOWNLOAD_DRIVERCONFIG"},
    {51, u"COMMAND_STATE_TRANSITION"},
    {52, u"COMMAND_SET_REGISTRY"},
    {53, u"COMMAND_DELETE_FILE"},
    {54, u"COMMAND_RENAME_FILE"},
    {55, u"COMMAND_DOWNLOAD_FILE"},
    {56, u"COMMAND_GET_DIRECTORY"},
    {57, u"COMMAND_QUERY_FILELIST"},
    {58, u"COMMAND_WEBS_CONTROL"},
    {59, u"COMMAND_WEBS_CONFIG"},
    {99, u"COMMAND_GENERAL_AUTHORIZED"},
    {100, u"COMMAND_USER_DEFINED"},
    {101, u"COMMAND_SEND_USER_FILE"},
    {1001, u"CMD_PD_SNDRCV_DATA"},
    {1002, u"CMD_PD_DOWNLOAD_AUXOS"},
    {255, nullptr},
};

// Walks the table from its first row and compares token by token. Token 60 matches no row, so the
// walk reaches the end row and the result is empty; token 255 gives the same, since the end row
// itself is never compared.
QString GetCmdHelpString(uint16_t token)
{
    for (const _CMDHELP* row = g_CmdHelpString; row->token != 255; ++row) {
        if (row->token == token)
            return QString::fromUtf16(row->name);
    }
    return QString();
}

// The base is complete when the body runs, so the call to _SetInitialState reaches this class's
// own version.
CStatemachineNimBD::CStatemachineNimBD(platform::WindowId owner, const QString& name,
                                       unsigned long instance, bool idleTimerEnabled)
    : CAbstractStatemachine(owner, kApplicationId, name, instance, idleTimerEnabled, kIdleTimeoutMs)
{
    _SetInitialState();
    // The manager finishes what this machine's states hand it.
    CCommManager::SetUpdateFinishBody([](uintptr_t, intptr_t lParam) {
        // The message parameter carries the record's address as an integer. The function captures
        // nothing and so keeps no pointer to this machine.
        CStateNimBDModUpdate::FinishUpdateThread(reinterpret_cast<_tagUpdateModuleExt*>(lParam));
    });
    CCommManager::SetUsbInstallBody(
        [](uintptr_t wParam, intptr_t) { CNimBDUtil::UsbProjectDownloadThread(reinterpret_cast<uint8_t*>(wParam)); });
}

// The window is destroyed here rather than left to the base destructor, because this class's
// overrides are still in force at this point.
CStatemachineNimBD::~CStatemachineNimBD() { DestroyWindow(); }

void CStatemachineNimBD::_SetInitialState()
{
    // The pointer comparison below makes a repeated call harmless: a machine already in Initial is
    // left as it is.
    CStateNimBDInitial* initial = CStateNimBDInitial::Instance(this);
    if (GetCurrentState() != initial)
        SetInitialStateTo(initial);
}

// When there is no Initial state to ask, the reply stays as the caller passed it.
void CStatemachineNimBD::_MakeDefaultFrame(uint16_t token, const uint8_t* data, uint32_t length,
                                           std::vector<uint8_t>& reply)
{
    // The Initial state builds the same header.
    if (CStateNimBDInitial* initial = CStateNimBDInitial::Instance(this))
        initial->_MakeDefaultFrame(token, data, length, reply);
}
