#pragma once

// The numbered window messages that libraries post or send to the program's
// windows (wParam and lParam as each message's sender documents). Numbers are
// fixed: they cross library boundaries and peers compare them.

#include <cstdint>

inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_CLOSE = 0x0010;  // closes the window it is posted to

inline constexpr uint32_t UM_STOP_RUNTIME = 0x402;
inline constexpr uint32_t UM_CLOSE_CONTRAST_DLG = 0x404;
inline constexpr uint32_t UM_START_RUNTIME = 0x405;
// lParam: a NUL-terminated UTF-16 text (const char16_t*), valid while the send lasts.
inline constexpr uint32_t UM_BOOTUP_INF = 0x409;
inline constexpr uint32_t UM_LIST_END_EDIT = 0x040A;
// lParam: the control id of the keypad edit whose text the program set.
inline constexpr uint32_t UM_NUMPAD_TEXT_CHANGED = 0x046F;
inline constexpr uint32_t UM_CHECKABLE_GROUP_CLICKED = 0x047B;
inline constexpr uint32_t UM_OPEN_GLOBAL_WND = 0x500;
inline constexpr uint32_t UM_CLOSE_GLOBAL_WND = 0x501;
inline constexpr uint32_t UM_OPEN_POPUP_WND = 0x502;
inline constexpr uint32_t UM_CLOSE_POPUP_WND = 0x503;
inline constexpr uint32_t UM_SYSTEM_ALARM_OCCURRED = 0x506;
inline constexpr uint32_t UM_SYSTEM_ALARM_REPAIRED = 0x507;
inline constexpr uint32_t UM_FLOW_ALARM_CHANGED = 0x509;
inline constexpr uint32_t UM_FLOW_ALARM_RESET = 0x50A;
inline constexpr uint32_t UM_RELOAD_PROJECT = 0x50E;  // wParam 1: reload property.dat
inline constexpr uint32_t UM_SHOW_STATUS_BAR = 0x512;
inline constexpr uint32_t UM_OBJECT_WND_CLOSED = 0x513;
inline constexpr uint32_t UM_GLOBAL_WND_CLOSED = 0x514;
inline constexpr uint32_t UM_OPEN_KEYPAD_WND = 0x515;
inline constexpr uint32_t UM_CLOSE_KEYPAD_WND = 0x516;
inline constexpr uint32_t UM_KEYPAD_WND_CLOSED = 0x517;
inline constexpr uint32_t UM_CLOSE_ALARM_DETAILS = 0x519;
inline constexpr uint32_t UM_ALARM_DETAILS_CLOSED = 0x51A;
inline constexpr uint32_t UM_PRINT_ALARM = 0x51B;
inline constexpr uint32_t UM_PRINT_SCREEN = 0x51C;
inline constexpr uint32_t UM_RESTART_SECURITY_TIMER = 0x51D;
inline constexpr uint32_t UM_RELEASE_ACTIONS = 0x51E;
inline constexpr uint32_t UM_SHOW_INPUT_ERROR = 0x522;
inline constexpr uint32_t UM_CLEAR_STORAGE = 0x52A;
inline constexpr uint32_t UM_BACKLIGHT = 0x52B;
inline constexpr uint32_t UM_TICKET_MOUSE_EVENT = 0x52E;
inline constexpr uint32_t UM_REMOTE_ACTION = 0x555;
inline constexpr uint32_t UM_RUNTIME_NOP_342 = 0x556;
inline constexpr uint32_t UM_VKEYPAD_DONE = 0x558;
inline constexpr uint32_t UM_VKEYPAD_SET_TEXT = 0x560;  // wParam: the text's characters
inline constexpr uint32_t UM_RUN_ACTION = 0x600;
inline constexpr uint32_t UM_CANCEL_ACTION = 0x601;
inline constexpr uint32_t UM_GOTO_SCREEN = 0x602;
inline constexpr uint32_t UM_COMM_TIMEOUT_STATE = WM_USER + 768;  // 0x700
inline constexpr uint32_t UM_COMM_TIMEOUT_IDLE = WM_USER + 769;   // 0x701
inline constexpr uint32_t UM_COMM_NAK = WM_USER + 770;            // 0x702
inline constexpr uint32_t UM_STATUSBAR_NOP_801 = 0x721;
inline constexpr uint32_t UM_UNSUPPORTED_ACTION = 0x7FD;
inline constexpr uint32_t UM_UNSUPPORTED_ITEM = 0x7FE;
inline constexpr uint32_t UM_GET_NVRAM_LAYOUT = 0x7FF;
inline constexpr uint32_t UM_STATUSBAR_UPDATE_TEXT = 0xE00;
inline constexpr uint32_t UM_ITEM_MODIFIED = 0xB400;
inline constexpr uint32_t UM_RESULT_ADDED = 0xB401;
inline constexpr uint32_t UM_RESULTS_RESET = 0xB402;
inline constexpr uint32_t UM_SHOW_INIT_DLG = 0xB403;
inline constexpr uint32_t UM_GET_PANEL_IP = 0xB404;
inline constexpr uint32_t UM_GET_LOCAL_IP = 0xB405;
inline constexpr uint32_t UM_COM_TIMEOUT = 0xB406;
inline constexpr uint32_t UM_PROJECT_CHANGED = 0xB407;
inline constexpr uint32_t UM_UPDATE_STATUSBAR = 0xB408;
inline constexpr uint32_t UM_CONTROL_RIGHT_LOST = 0xB409;
inline constexpr uint32_t UM_SAVE_SCREEN_CAPTURE = 0xB40A;
inline constexpr uint32_t UM_PANEL_DISCONNECTED = 0xB40B;
inline constexpr uint32_t UM_GWIN_SCREEN_CHANGED = 0xB40C;
inline constexpr uint32_t UM_BACKUP_QUESTION = 0xB40D;  // lParam: a CBackupQuestion ticket
