#pragma once

// The numbered window messages that libraries post or send to the program's
// windows (wParam and lParam as each message's sender documents). Numbers are
// fixed: they cross library boundaries and peers compare them.
//
// Groups: 0x402-0x40A runtime control, 0x500-0x52F runtime notices and ticket
// windows, 0x555-0x559 and 0x600-0x602 actions and screens, 0x700-0x703
// communication states, 0x7FD-0x7FF library-to-frame notices, 0xB403-0xB40D
// the frame's own.
//
// Who acts on a message:
// - A message POSTED to the main window (the frame) is, while a panel is
//   connected and the runtime view exists, also sent on to the runtime view
//   when its number lies above WM_USER and below 0xA400; UM_GOTO_SCREEN never
//   is (the frame keeps screen changes). The frame then handles it as well.
//   Disconnected, or without a view, the frame alone takes it.
// - A message SENT to the main window reaches the frame only, which has no
//   handler for the view's numbers: such a send does nothing.
// - A message posted or sent to a window's own id (a screen window, a popup,
//   a dialog) reaches that window only.
// - The buffer of UM_RUN_MODULE_UPDATE, UM_PRINT_ALARM and of the download
//   steps 102, 103, 104 and 108 is made by the sender with new[] and freed by
//   the handler; other texts of sent messages stay the sender's.

#include <cstdint>

inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_CLOSE = 0x0010;  // closes the window it is posted to

inline constexpr uint32_t UM_STOP_RUNTIME = 0x402;
// Runtime view; the panel status bar's "Con." button posts it to the main window.
inline constexpr uint32_t UM_SHOW_CONTRAST_DLG = 0x403;
inline constexpr uint32_t UM_CLOSE_CONTRAST_DLG = 0x404;
inline constexpr uint32_t UM_START_RUNTIME = 0x405;
// Runtime view. wParam: the update package's path (wide text, new[], freed
// by the handler) or 0.
inline constexpr uint32_t UM_RUN_MODULE_UPDATE = 0x407;
// Runtime view. wParam: service command 1 to 4.
inline constexpr uint32_t UM_SERVICE_COMMAND = 0x408;
// lParam: a NUL-terminated UTF-16 text (const char16_t*), valid while the send lasts.
inline constexpr uint32_t UM_BOOTUP_INF = 0x409;
// Runtime view. wParam 0 or 1. The list control's own UM_LIST_END_EDIT
// shares the number and goes to that control's parent only.
inline constexpr uint32_t UM_SET_VIEW_FLAG = 0x40A;
inline constexpr uint32_t UM_LIST_END_EDIT = 0x040A;
// lParam: the control id of the keypad edit whose text the program set.
inline constexpr uint32_t UM_NUMPAD_TEXT_CHANGED = 0x046F;
inline constexpr uint32_t UM_CHECKABLE_GROUP_CLICKED = 0x047B;
inline constexpr uint32_t UM_OPEN_GLOBAL_WND = 0x500;
inline constexpr uint32_t UM_CLOSE_GLOBAL_WND = 0x501;
inline constexpr uint32_t UM_OPEN_POPUP_WND = 0x502;
inline constexpr uint32_t UM_CLOSE_POPUP_WND = 0x503;
// Runtime view: the system alarm engine posts these (alarm id, 0) to the main
// window as it inserts or repairs a system alarm.
inline constexpr uint32_t UM_SYSTEM_ALARM_OCCURRED = 0x506;
inline constexpr uint32_t UM_SYSTEM_ALARM_REPAIRED = 0x507;
// Runtime view: the system alarm window's close and "Confirm" post it.
inline constexpr uint32_t UM_HIDE_SYSTEM_ALARM = 0x508;
// Runtime view: the alarm statistics post CHANGED while a flow-alarm storage
// exists and RESET while none does.
inline constexpr uint32_t UM_FLOW_ALARM_CHANGED = 0x509;
inline constexpr uint32_t UM_FLOW_ALARM_RESET = 0x50A;
inline constexpr uint32_t UM_PREPARE_DOWNLOAD = 0x50D;
inline constexpr uint32_t UM_RELOAD_PROJECT = 0x50E;  // wParam 1: reload property.dat
// Runtime view. wParam: step 100 to 109; lParam: the step's detail, for
// steps 102, 103, 104 and 108 a wide text made with new char16_t[].
inline constexpr uint32_t UM_DOWNLOAD_PROGRESS = 0x50F;
// Runtime view. wParam 2001 or 2002; lParam: wide error text, the sender's.
inline constexpr uint32_t UM_DOWNLOAD_ERROR = 0x510;
// Runtime view. wParam 1: sound even while the touch buzzer is off.
inline constexpr uint32_t UM_TOUCH_BUZZER = 0x511;
inline constexpr uint32_t UM_SHOW_STATUS_BAR = 0x512;
inline constexpr uint32_t UM_OBJECT_WND_CLOSED = 0x513;
inline constexpr uint32_t UM_GLOBAL_WND_CLOSED = 0x514;
inline constexpr uint32_t UM_OPEN_KEYPAD_WND = 0x515;
inline constexpr uint32_t UM_CLOSE_KEYPAD_WND = 0x516;
inline constexpr uint32_t UM_KEYPAD_WND_CLOSED = 0x517;
inline constexpr uint32_t UM_OPEN_ALARM_DETAILS = 0x518;
// One number, two meanings: to a screen window it closes the alarm details
// (wParam: the ticket); to the runtime view it closes the communication
// error window (wParam 0).
inline constexpr uint32_t UM_CLOSE_ALARM_DETAILS = 0x519;
inline constexpr uint32_t UM_CLOSE_COMM_STATUS = 0x519;
inline constexpr uint32_t UM_ALARM_DETAILS_CLOSED = 0x51A;
// Runtime view, which sends it on to screen window 0; the engine manager
// posts it to display 0's window. wParam: a 6-byte request {u32 0, u16 1}
// made with new uint8_t[].
inline constexpr uint32_t UM_PRINT_ALARM = 0x51B;
inline constexpr uint32_t UM_PRINT_SCREEN = 0x51C;
inline constexpr uint32_t UM_RESTART_SECURITY_TIMER = 0x51D;
inline constexpr uint32_t UM_RELEASE_ACTIONS = 0x51E;
// Runtime view. lParam: the lamp value. Only ever sent to the main window.
inline constexpr uint32_t UM_SET_STATUS_LAMP = 0x51F;
// Runtime view. wParam: non-zero turns the touch buzzer on.
inline constexpr uint32_t UM_SET_TOUCH_BUZZER = 0x520;
// Runtime view: an update file waits to be installed.
inline constexpr uint32_t UM_INSTALL_RUNTIME_UPDATE = 0x521;
inline constexpr uint32_t UM_SHOW_INPUT_ERROR = 0x522;
// Main window, from the module update: no handler.
inline constexpr uint32_t UM_MODULE_UPDATE_NOTICE = 0x523;
// Screen window. wParam: 0xFF0000 | id; lParam: value << 8.
inline constexpr uint32_t UM_PAUSE_RUNTIME = 0x524;
inline constexpr uint32_t UM_RESUME_RUNTIME = 0x525;
// Main window, from the exit action: no handler.
inline constexpr uint32_t UM_RUN_EXTERNAL_PROGRAM = 0x526;
// Runtime view: 1 while the touch buzzer is on.
inline constexpr uint32_t UM_QUERY_TOUCH_BUZZER = 0x528;
// Main window, from a history alarm viewer that found a record whose alarm
// the project does not know (a log kept from another project): tell the user
// to back the log up and clear it.
inline constexpr uint32_t UM_HISTORY_STORAGE_CORRUPTED = 0x529;
// Runtime view. wParam bit 0: clear logging lParam; bit 1: the history alarms.
inline constexpr uint32_t UM_CLEAR_STORAGE = 0x52A;
// Runtime view. wParam 0 off, 1 on, 2 blink; lParam: milliseconds.
inline constexpr uint32_t UM_BACKLIGHT = 0x52B;
// Runtime view. wParam: CDeviceInfo*; lParam: the value.
inline constexpr uint32_t UM_WRITE_DEVICE = 0x52C;
inline constexpr uint32_t UM_RUNTIME_NOP_301 = 0x52D;
inline constexpr uint32_t UM_TICKET_MOUSE_EVENT = 0x52E;
// Runtime view. wParam 1: blink when lParam is 1; lParam: the byte value.
inline constexpr uint32_t UM_SET_BACKLIGHT_BIT = 0x52F;
// Screen window, from the recipe editor: show why the recipe was not saved.
// wParam: the save result code (1-4). The box is followed by a button-up.
inline constexpr uint32_t UM_SHOW_RECIPE_SAVE_RESULT = 0x53A;
inline constexpr uint32_t UM_REMOTE_ACTION = 0x555;
inline constexpr uint32_t UM_RUNTIME_NOP_342 = 0x556;
inline constexpr uint32_t UM_RUNTIME_NOP_343 = 0x557;
inline constexpr uint32_t UM_VKEYPAD_DONE = 0x558;
inline constexpr uint32_t UM_SCREEN_NOP_345 = 0x559;
inline constexpr uint32_t UM_VKEYPAD_SET_TEXT = 0x560;  // wParam: the text's characters, or 0: the adapter's prefill
inline constexpr uint32_t UM_RUN_ACTION = 0x600;
inline constexpr uint32_t UM_CANCEL_ACTION = 0x601;
inline constexpr uint32_t UM_GOTO_SCREEN = 0x602;
inline constexpr uint32_t UM_COMM_TIMEOUT_STATE = WM_USER + 768;  // 0x700
inline constexpr uint32_t UM_COMM_TIMEOUT_IDLE = WM_USER + 769;   // 0x701
inline constexpr uint32_t UM_COMM_NAK = WM_USER + 770;            // 0x702
inline constexpr uint32_t UM_COMM_STATUS_REFRESH = WM_USER + 771;  // 0x703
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
