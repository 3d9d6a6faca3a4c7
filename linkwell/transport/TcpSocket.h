#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

// Socket results as the link code and its callers compare them.
inline constexpr unsigned int INVALID_SOCKET = 0xFFFFFFFFu;
inline constexpr int SOCKET_ERROR = -1;

// Network events of a socket, as bits of an event mask.
inline constexpr long FD_READ = 1;
inline constexpr long FD_WRITE = 2;
inline constexpr long FD_OOB = 4;
inline constexpr long FD_ACCEPT = 8;
inline constexpr long FD_CONNECT = 16;
inline constexpr long FD_CLOSE = 32;
inline constexpr long FD_ALL_EVENTS = 63;

// One IPv4 socket, stream or datagram. Every operation is one system call;
// failures come back as results (1/0, a byte count or SOCKET_ERROR) with the
// Winsock error number kept as the thread's last error, and the data calls
// write a readable text of that error to the debug log.
//
// Options, levels, flags and ioctl commands are the platform's own numbers
// (<sys/socket.h>, <sys/ioctl.h>); the socket types SOCK_STREAM and SOCK_DGRAM
// and the shutdown directions have the same values as in Winsock.
class CTcpSocket {
public:
    CTcpSocket();
    virtual ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // The socket handle; INVALID_SOCKET when not open.
    operator unsigned int() const { return static_cast<unsigned int>(m_hSocket); }

    // The calling thread's last Winsock error.
    static int GetLastError();

    virtual int Read(void* buffer, unsigned length);
    virtual int Write(const void* data, unsigned length);
    virtual int IsOpen() const;
    virtual int Accept(CTcpSocket& connection, sockaddr* address, int* addressLength);
    virtual long Close();
    virtual int Receive(void* buffer, int length, int flags);
    virtual int Send(const void* data, int length, int flags);
    virtual int CountRecvBuff();

    // The event mask is not used by this class.
    int Socket(int type = SOCK_STREAM, long eventMask = FD_ALL_EVENTS, int protocol = 0,
               int family = AF_INET);
    int Create(unsigned port = 0, int type = SOCK_STREAM, long eventMask = FD_ALL_EVENTS,
               const QString& address = QString());

    // A null address binds to any local address. Otherwise the text must be a
    // dotted IPv4 address; a text that is none, and 255.255.255.255 (which
    // reads the same as no address), give WSAEINVAL without binding.
    int Bind(unsigned port, const QString& address = QString());
    int Bind(const sockaddr* address, int length);

    // The host is a dotted IPv4 address or a host name (its first address).
    int Connect(const QString& host, unsigned port);
    int Connect(const sockaddr* address, int length);

    int Listen(int backlog = 5);
    // A send after the sending side is shut fails with WSAESHUTDOWN.
    int ShutDown(int how = SHUT_WR);
    int IOCtl(long command, unsigned long* argument);
    int SetSockOpt(int option, const void* value, int length, int level = SOL_SOCKET);
    int GetSockOpt(int option, void* value, int* length, int level = SOL_SOCKET);

    int GetPeerName(sockaddr* address, int* length);
    int GetSockName(sockaddr* address, int* length);
    int GetPeerName(QString& address, unsigned& port);
    int GetSockName(QString& address, unsigned& port);

    int SendTo(const void* data, int length, const sockaddr* to, int toLength, int flags = 0);
    // A null host sends to the limited broadcast address 255.255.255.255.
    int SendTo(const void* data, int length, unsigned port, const QString& host = QString(),
               int flags = 0);
    int ReceiveFrom(void* buffer, int length, sockaddr* from, int* fromLength, int flags = 0);
    int ReceiveFrom(void* buffer, int length, QString& address, unsigned& port, int flags = 0);

    // Abortive close: linger off with 0 s, shut both directions (which wakes
    // a thread waiting in a call on the socket), then close the descriptor
    // once no thread is inside a call on it, so that its number can never be
    // reused under a reader. A data call that the close ends fails with
    // WSAEINTR; a call made while the close is under way finds no socket.
    void SocketClose();

    static void DisplaySockError(int code);

protected:
    // Tells an event-driven subclass which network events a call has
    // re-enabled (a receive re-enables FD_READ, a blocked send FD_WRITE, ...);
    // none when the call only changed what the socket is (it now listens).
    virtual void ReenableEvents(long events) { static_cast<void>(events); }
    // Whether the socket's events are selected (an event thread watches
    // it): a connect then returns at once (WSAEWOULDBLOCK while it is under
    // way) and its outcome is told as FD_CONNECT, and an accept with no
    // connection waiting fails with WSAEWOULDBLOCK instead of waiting for
    // one. Only these two run without blocking: the data calls stay
    // blocking, so a send still writes its whole block, and so does an
    // accepted socket.
    virtual bool EventsSelected() const { return false; }
    // Tells an event-driven subclass of each connect call and its outcome:
    // 0, WSAEWOULDBLOCK while it is under way, or the error it failed with.
    virtual void ConnectCalled(int outcome) { static_cast<void>(outcome); }

    // Whether the socket came from Accept: a connection from its start.
    bool IsAcceptedConnection() const { return m_accepted; }
    // Tells that a connect of this socket that ran in the background made
    // its connection: a later connect call is refused with WSAEISCONN.
    void ConnectionMade();
    // The error that ended the connection as a data call saw it (the system
    // reports it to one call only), or 0.
    int ConnectionError() const { return m_connectionError; }
    // Keeps the error that ended the connection, unless one is kept already.
    void KeepConnectionError(int code);
    // Which opening of this object the socket now open is: a new number for
    // each socket opened into it (Socket, Create or an Accept into it).
    unsigned Opening() const { return m_opening; }

    int Handle() const { return m_hSocket; }
    // Creates the socket without writing an error text; 1 or 0.
    int OpenHandle(int type, int protocol, int family);

private:
    // Holds the descriptor open for the length of one call: -1 when the
    // socket is closed or closing (the system then refuses the call).
    class Use {
    public:
        explicit Use(CTcpSocket& socket);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        int Fd() const { return m_fd; }
        // True when a close began while the call was in the system.
        bool Interrupted() const;

    private:
        CTcpSocket& m_socket;
        int m_fd;
    };

    // The byte count of a data call, or SOCKET_ERROR after recording and
    // showing its error. A receive names the event it re-enables; a send
    // that would block re-enables FD_WRITE.
    int DataResult(ssize_t result, long receivedEvent);
    // SOCKET_ERROR with the Winsock error `code` recorded and shown.
    int DataFailure(int code, long receivedEvent);
    // Puts the socket `fd` (or none, -1) into the object as a new opening,
    // with nothing known of its connection yet.
    void Install(int fd, bool accepted);
    int Resolve(const QString& host, in_addr* address) const;

    // A data call's result, failed with WSAEINTR when a close ended it.
    ssize_t EndedByClose(const Use& use, ssize_t result) const;

    // Read by a receiving thread while another thread may close the socket.
    std::atomic<int> m_hSocket{-1};
    // Calls inside the system on the descriptor, and whether a close waits
    // for them to leave.
    std::mutex m_useLock;
    std::condition_variable m_idle;
    int m_users = 0;
    std::atomic<bool> m_closing{false};
    // Of the socket now open: whether it was accepted, how far a connect of
    // it has come, whether it shut its own sending side, and the error that
    // ended its connection.
    enum ConnectState { kNoConnect, kConnectStarted, kConnectionMade };
    std::atomic<bool> m_accepted{false};
    std::atomic<int> m_connectState{kNoConnect};
    std::atomic<bool> m_sendShut{false};
    std::atomic<int> m_connectionError{0};
    std::atomic<unsigned> m_opening{0};
};
