/*
 * Defines the virtual destructor through which owners delete concrete actions.
 */
#include "timekeep/exec/ScheduleExec.h"

CScheduleExec::~CScheduleExec() = default;
