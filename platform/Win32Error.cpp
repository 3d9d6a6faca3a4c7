/*
 * Translates errno values into Win32 and Winsock error numbers and keeps a last-error code for the
 * calling thread. The two mapping functions are plain lookups without side effects.
 * SetLastErrorFromErrno runs the current errno through the Win32 one and stores the result where
 * GetLastError finds it; a Winsock number is only returned, not stored.
 */
#include "platform/Win32Error.h"

#include <cerrno>

namespace platform {

namespace {
// Each thread has its own copy, starting at 0, so a failure on one thread cannot replace the code
// another is about to read.
thread_local uint32_t t_lastError = 0;
}

uint32_t GetLastError() { return t_lastError; }

void SetLastError(uint32_t code) { t_lastError = code; }

uint32_t Win32ErrorFromErrno(int err)
{
    // Several errno values share one result, so the mapping cannot be reversed: EACCES, EPERM,
    // EROFS and EISDIR all become 5.
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY: return ERROR_BUSY;
    case EIO: return ERROR_READ_FAULT;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ELOOP: return ERROR_BAD_PATHNAME;
    case EFAULT: return ERROR_NOACCESS;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    default: return ERROR_INVALID_FUNCTION;
    }
}

uint32_t SetLastErrorFromErrno()
{
    // errno has to be read before another library call can change it. ENOENT stores and returns 2;
    // an errno of 0 stores ERROR_SUCCESS.
    const uint32_t code = Win32ErrorFromErrno(errno);
    t_lastError = code;
    return code;
}

// Meant for a call that has failed: 0 has no case here and would come out as WSAEINVAL. The tables
// also differ, as EPIPE is a broken pipe above but a connection reset here.
int WsaErrorFromErrno(int err)
{
    switch (err) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // On Linux EAGAIN has the same value, so this case covers both and a second label for it would
    // not compile.
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

}  // namespace platform
