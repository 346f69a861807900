/*
 * Wraps the Linux calls for IPv4 TCP sockets and the resource limit on descriptors, turning errno
 * into OpcUa status codes or a plain count or descriptor. It keeps no state of its own: callers
 * pass descriptors in and own what they get back. A listener goes through create, bind, listen and
 * accept, a client through create and connect; blocking mode is set separately. New sockets and
 * socket pairs are refused once their numbers reach the top of the descriptor range, which is kept
 * back for the rest of the process. Read, write and accept report failure through errno, so it
 * must be read before another call changes it.
 */
#include "opcua_p_socket_raw.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "opcua_trace.h"

/* Sets one integer option to 1; false when the system refuses. */
static OpcUa_Boolean OpcUa_P_RawSocket_EnableOption(OpcUa_Int32 iDescriptor, int iLevel, int iOption)
{
    int iValue = 1;

    return setsockopt(iDescriptor, iLevel, iOption, &iValue, sizeof(iValue)) == 0 ? OpcUa_True : OpcUa_False;
}

/* The output is set to the invalid value before anything can fail, and every later failure closes
   the descriptor, so the caller owns one only on Good. The socket is still in blocking mode. */
OpcUa_StatusCode OpcUa_P_RawSocket_Create(OpcUa_Int32* piDescriptor, OpcUa_Boolean bNoDelay)
{
    OpcUa_Int32 iDescriptor = OPCUA_P_SOCKET_INVALID;

    if (piDescriptor == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *piDescriptor = OPCUA_P_SOCKET_INVALID;

    iDescriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (iDescriptor < 0)
    {
        /* A full descriptor table, of the process or of the system, is told apart from other
           failures because it may pass once sockets are closed. */
        return errno == EMFILE || errno == ENFILE ? OpcUa_BadResourceUnavailable : OpcUa_BadCommunicationError;
    }
    /* The kernel hands out the lowest free number, so a number this high means that nearly all
       below it are taken. */
    if (OpcUa_P_RawSocket_IsReserved(iDescriptor))
    {
        close(iDescriptor);
        return OpcUa_BadResourceUnavailable;
    }
    if (bNoDelay && !OpcUa_P_RawSocket_EnableOption(iDescriptor, IPPROTO_TCP, TCP_NODELAY))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "Could not set nodelay option.\n");
        close(iDescriptor);
        return OpcUa_BadCommunicationError;
    }
    /* Lets a restarted server bind its port while connections of the previous run still linger in
       TIME_WAIT. */
    if (!OpcUa_P_RawSocket_EnableOption(iDescriptor, SOL_SOCKET, SO_REUSEADDR))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "Could not set reuseaddr option.\n");
        close(iDescriptor);
        return OpcUa_BadCommunicationError;
    }
    *piDescriptor = iDescriptor;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_RawSocket_SetBlockMode(OpcUa_Int32 iDescriptor, OpcUa_Boolean bBlocking)
{
    int iFlags = 0;

    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        return OpcUa_BadInvalidArgument;
    }
    iFlags = fcntl(iDescriptor, F_GETFL, 0);
    if (iFlags < 0)
    {
        return OpcUa_BadCommunicationError;
    }
    /* Only O_NONBLOCK changes; the other status flags are written back as they were read. */
    iFlags = bBlocking ? (iFlags & ~O_NONBLOCK) : (iFlags | O_NONBLOCK);
    return fcntl(iDescriptor, F_SETFL, iFlags) == 0 ? OpcUa_Good : OpcUa_BadCommunicationError;
}

OpcUa_StatusCode OpcUa_P_RawSocket_Bind(OpcUa_Int32 iDescriptor, OpcUa_UInt16 uPort)
{
    return OpcUa_P_RawSocket_BindAddress(iDescriptor, OpcUa_Null, uPort);
}

/* A null host binds to all local addresses, and port 0 lets the kernel choose a port, which
   OpcUa_P_RawSocket_GetLocalInfo can then tell. Host names are not resolved: anything but dotted
   IPv4 text gives BadInvalidArgument. */
OpcUa_StatusCode OpcUa_P_RawSocket_BindAddress(OpcUa_Int32 iDescriptor, const OpcUa_CharA* szHost, OpcUa_UInt16 uPort)
{
    struct sockaddr_in address;

    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        return OpcUa_BadCommunicationError;
    }
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uPort);
    if (szHost != OpcUa_Null && inet_pton(AF_INET, szHost, &address.sin_addr) != 1)
    {
        return OpcUa_BadInvalidArgument;
    }
    return bind(iDescriptor, (const struct sockaddr*)&address, sizeof(address)) == 0 ? OpcUa_Good
                                                                                    : OpcUa_BadCommunicationError;
}

OpcUa_StatusCode OpcUa_P_RawSocket_Listen(OpcUa_Int32 iDescriptor)
{
    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        return OpcUa_BadCommunicationError;
    }
    return listen(iDescriptor, OPCUA_P_SOCKET_LISTEN_BACKLOG) == 0 ? OpcUa_Good : OpcUa_BadCommunicationError;
}

/* On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so it starts out
   blocking and the caller sets the mode. The invalid value also stands for "no connection waiting"
   on a non-blocking listener; errno tells which it was. */
OpcUa_Int32 OpcUa_P_RawSocket_Accept(OpcUa_Int32 iDescriptor, OpcUa_Boolean bNoDelay)
{
    OpcUa_Int32 iAccepted = OPCUA_P_SOCKET_INVALID;

    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        return OPCUA_P_SOCKET_INVALID;
    }
    iAccepted = accept4(iDescriptor, OpcUa_Null, OpcUa_Null, SOCK_CLOEXEC);
    if (iAccepted < 0)
    {
        return OPCUA_P_SOCKET_INVALID;
    }
    if (bNoDelay && !OpcUa_P_RawSocket_EnableOption(iAccepted, IPPROTO_TCP, TCP_NODELAY))
    {
        close(iAccepted);
        return OPCUA_P_SOCKET_INVALID;
    }
    return iAccepted;
}

OpcUa_StatusCode OpcUa_P_RawSocket_Connect(OpcUa_Int32 iDescriptor, OpcUa_UInt16 uPort, const OpcUa_CharA* szHost)
{
    struct sockaddr_in address;

    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        return OpcUa_BadCommunicationError;
    }
    if (szHost == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* inet_pton takes numeric addresses only and would refuse this name, so it is the one name
       translated here. */
    if (strcmp(szHost, "localhost") == 0)
    {
        szHost = "127.0.0.1";
    }
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(uPort);
    if (inet_pton(AF_INET, szHost, &address.sin_addr) != 1)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (connect(iDescriptor, (const struct sockaddr*)&address, sizeof(address)) == 0)
    {
        return OpcUa_Good;
    }
    /* On a non-blocking socket the connect carries on in the background. Once the descriptor polls
       writable, OpcUa_P_RawSocket_GetPendingError gives the outcome. */
    return errno == EINPROGRESS ? OpcUa_BadWouldBlock : OpcUa_BadCommunicationError;
}

/* Returns the byte count, 0 at the end of the stream or -1 with errno set. An invalid descriptor
   also gives 0, so to the caller it looks like a closed stream. */
OpcUa_Int32 OpcUa_P_RawSocket_Read(OpcUa_Int32 iDescriptor, OpcUa_Byte* pBuffer, OpcUa_UInt32 uBufferSize)
{
    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        return 0;
    }
    /* The count comes back as a signed 32-bit number: a request for 3000000000 bytes is cut to
       2147483647, so that a large read cannot turn into a negative result. */
    if (uBufferSize > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        uBufferSize = (OpcUa_UInt32)OpcUa_Int32_Max;
    }
    return (OpcUa_Int32)recv(iDescriptor, pBuffer, uBufferSize, 0);
}

/* May take fewer bytes than asked, and the caller sends the rest later; the count is capped as in
   the read. */
OpcUa_Int32 OpcUa_P_RawSocket_Write(OpcUa_Int32 iDescriptor, const OpcUa_Byte* pData, OpcUa_UInt32 uCount)
{
    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        return 0;
    }
    if (uCount > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        uCount = (OpcUa_UInt32)OpcUa_Int32_Max;
    }
    /* Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
       default end the process; with it the call fails with EPIPE. */
    return (OpcUa_Int32)send(iDescriptor, pData, uCount, MSG_NOSIGNAL);
}

OpcUa_StatusCode OpcUa_P_RawSocket_Shutdown(OpcUa_Int32 iDescriptor, OpcUa_Int iHow)
{
    if (shutdown(iDescriptor, iHow) == 0)
    {
        return OpcUa_Good;
    }
    switch (errno)
    {
    case EBADF:
    case EINVAL:
        return OpcUa_BadInvalidArgument;
    case ENOTSOCK:
    case ENOTCONN:
        return OpcUa_BadInvalidState;
    case ENOBUFS:
        return OpcUa_BadOutOfMemory;
    default:
        return OpcUa_BadUnexpectedError;
    }
}

/* The number may be given to a new socket straight away, so the caller must forget it. On Linux a
   close that fails with EINTR has released it as well, so it must not be retried. */
OpcUa_StatusCode OpcUa_P_RawSocket_Close(OpcUa_Int32 iDescriptor)
{
    return close(iDescriptor) == 0 ? OpcUa_Good : OpcUa_BadCommunicationError;
}

/* FIONREAD counts the unread bytes without consuming them. The end of the stream counts as 0 bytes
   and so gives false; OpcUa_P_RawSocket_PeerHasEnded detects that case. */
OpcUa_Boolean OpcUa_P_RawSocket_HasInput(OpcUa_Int32 iDescriptor)
{
    int iPending = 0;

    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        return OpcUa_False;
    }
    return ioctl(iDescriptor, FIONREAD, &iPending) == 0 && iPending > 0 ? OpcUa_True : OpcUa_False;
}

/* A zero time-out makes this a query that does not wait. Bytes still unread do not hide the peer's
   close, since POLLRDHUP is reported alongside them. */
OpcUa_Boolean OpcUa_P_RawSocket_PeerHasEnded(OpcUa_Int32 iDescriptor)
{
    struct pollfd descriptor;
    int iResult = 0;

    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        return OpcUa_False;
    }
    descriptor.fd = iDescriptor;
    descriptor.events = POLLRDHUP;
    descriptor.revents = 0;
    do
    {
        iResult = poll(&descriptor, 1, 0);
    } while (iResult < 0 && errno == EINTR);
    /* poll reports POLLHUP, POLLERR and POLLNVAL without being asked. POLLNVAL makes a descriptor
       that has already been closed count as ended. */
    return iResult > 0 && (descriptor.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0 ? OpcUa_True
                                                                                                 : OpcUa_False;
}

OpcUa_StatusCode OpcUa_P_RawSocket_CreateSocketPair(OpcUa_Int32* piFirst, OpcUa_Int32* piSecond)
{
    int aDescriptors[2] = {OPCUA_P_SOCKET_INVALID, OPCUA_P_SOCKET_INVALID};

    if (piFirst == OpcUa_Null || piSecond == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *piFirst = OPCUA_P_SOCKET_INVALID;
    *piSecond = OPCUA_P_SOCKET_INVALID;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, aDescriptors) != 0)
    {
        return errno == EMFILE || errno == ENFILE ? OpcUa_BadResourceUnavailable : OpcUa_Bad;
    }
    /* One reserved end is enough to refuse the pair, and both are closed, since one end is useless
       alone. */
    if (OpcUa_P_RawSocket_IsReserved(aDescriptors[0]) || OpcUa_P_RawSocket_IsReserved(aDescriptors[1]))
    {
        close(aDescriptors[0]);
        close(aDescriptors[1]);
        return OpcUa_BadResourceUnavailable;
    }
    *piFirst = aDescriptors[0];
    *piSecond = aDescriptors[1];
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_RawSocket_GetPeerInfo(OpcUa_Int32 iDescriptor, OpcUa_CharA* szBuffer, OpcUa_UInt32 uBufferSize)
{
    struct sockaddr_in address;
    socklen_t addressLength = sizeof(address);
    OpcUa_CharA addressText[INET_ADDRSTRLEN];
    int iLength = 0;

    if (iDescriptor == OPCUA_P_SOCKET_INVALID || szBuffer == OpcUa_Null
        || uBufferSize < OPCUA_P_SOCKET_PEERINFO_MIN_SIZE)
    {
        return OpcUa_BadInvalidArgument;
    }
    memset(&address, 0, sizeof(address));
    if (getpeername(iDescriptor, (struct sockaddr*)&address, &addressLength) != 0 || address.sin_family != AF_INET
        || inet_ntop(AF_INET, &address.sin_addr, addressText, sizeof(addressText)) == OpcUa_Null)
    {
        return OpcUa_BadInternalError;
    }
    iLength = snprintf(szBuffer, uBufferSize, "%s:%u", addressText, (unsigned)ntohs(address.sin_port));
    return iLength < 0 || (OpcUa_UInt32)iLength >= uBufferSize ? OpcUa_Bad : OpcUa_Good;
}

/* Address and port come back in host byte order, and either pointer may be null. An invalid
   descriptor gives Good with the outputs untouched, so callers should preset them. */
OpcUa_StatusCode OpcUa_P_RawSocket_GetLocalInfo(OpcUa_Int32 iDescriptor, OpcUa_UInt32* puAddress, OpcUa_UInt16* puPort)
{
    struct sockaddr_in address;
    socklen_t addressLength = sizeof(address);

    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        return OpcUa_Good;
    }
    memset(&address, 0, sizeof(address));
    if (getsockname(iDescriptor, (struct sockaddr*)&address, &addressLength) != 0)
    {
        return OpcUa_BadCommunicationError;
    }
    if (puAddress != OpcUa_Null)
    {
        *puAddress = ntohl(address.sin_addr.s_addr);
    }
    if (puPort != OpcUa_Null)
    {
        *puPort = ntohs(address.sin_port);
    }
    return OpcUa_Good;
}

/* Good covers a time-out as well as ready descriptors; the caller tells them apart by the revents
   fields. */
OpcUa_StatusCode OpcUa_P_RawSocket_Poll(struct pollfd* pDescriptors, OpcUa_UInt32 uCount, OpcUa_UInt32 msecTimeout)
{
    int iResult = 0;

    if (pDescriptors == OpcUa_Null && uCount > 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* poll takes a signed time-out and waits forever on a negative one: 0xFFFFFFFF would become
       -1, but is cut to 2147483647 ms, about 24 days. */
    if (msecTimeout > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        msecTimeout = (OpcUa_UInt32)OpcUa_Int32_Max;
    }
    /* A signal restarts the wait with the full time-out, so the call can last longer than
       msecTimeout. */
    do
    {
        iResult = poll(pDescriptors, (nfds_t)uCount, (int)msecTimeout);
    } while (iResult < 0 && errno == EINTR);

    if (iResult < 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                             "Error while OpcUa_P_RawSocket_Poll: (API result is %d, errno is %d\n", iResult, errno);
        return OpcUa_BadCommunicationError;
    }
    return OpcUa_Good;
}

/* Reading SO_ERROR also clears it, so a second call may give 0 for the same failure. 0 means no
   error is pending. */
OpcUa_Int32 OpcUa_P_RawSocket_GetPendingError(OpcUa_Int32 iDescriptor)
{
    int iError = 0;
    socklen_t errorLength = sizeof(iError);

    if (getsockopt(iDescriptor, SOL_SOCKET, SO_ERROR, &iError, &errorLength) != 0)
    {
        return errno;
    }
    return iError;
}

OpcUa_UInt32 OpcUa_P_RawSocket_GetLastError(OpcUa_Void)
{
    return (OpcUa_UInt32)errno;
}

OpcUa_UInt32 OpcUa_P_RawSocket_InetAddr(const OpcUa_CharA* szDottedAddress)
{
    return szDottedAddress == OpcUa_Null ? 0u : (OpcUa_UInt32)inet_addr(szDottedAddress);
}

OpcUa_UInt32 OpcUa_P_RawSocket_NToHL(OpcUa_UInt32 uValue)
{
    return ntohl(uValue);
}

OpcUa_UInt16 OpcUa_P_RawSocket_NToHS(OpcUa_UInt16 uValue)
{
    return ntohs(uValue);
}

OpcUa_UInt32 OpcUa_P_RawSocket_HToNL(OpcUa_UInt32 uValue)
{
    return htonl(uValue);
}

OpcUa_UInt16 OpcUa_P_RawSocket_HToNS(OpcUa_UInt16 uValue)
{
    /* On a little-endian machine 0x1234 becomes 0x3412; on a big-endian one the value is
       unchanged. */
    return htons(uValue);
}

/* OpcUa_UInt32_Max stands for no usable limit: unlimited, too large for 32 bits, or not readable.
   The limit is read afresh on each call, so a raised one takes effect at once. */
OpcUa_UInt32 OpcUa_P_RawSocket_DescriptorLimit(OpcUa_Void)
{
    struct rlimit limit;

    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > OpcUa_UInt32_Max)
    {
        return OpcUa_UInt32_Max;
    }
    return (OpcUa_UInt32)limit.rlim_cur;
}

/* The reserve is at most a quarter of the limit, so a small limit still leaves most numbers
   usable: with a limit of 1024 it is 256 at most, and descriptors below 768 pass. Without a limit
   nothing is reserved, and a negative descriptor is not either. */
OpcUa_Boolean OpcUa_P_RawSocket_IsReserved(OpcUa_Int32 iDescriptor)
{
    OpcUa_UInt32 uLimit = OpcUa_P_RawSocket_DescriptorLimit();
    OpcUa_UInt32 uReserve = uLimit / 4u < OPCUA_P_RAWSOCKET_DESCRIPTOR_RESERVE ? uLimit / 4u
                                                                             : OPCUA_P_RAWSOCKET_DESCRIPTOR_RESERVE;

    return iDescriptor >= 0 && uLimit != OpcUa_UInt32_Max && (OpcUa_UInt32)iDescriptor >= uLimit - uReserve
               ? OpcUa_True
               : OpcUa_False;
}

OpcUa_StatusCode OpcUa_P_RawSocket_InitializeNetwork(OpcUa_Void)
{
    struct rlimit limit;

    /* Listeners keep room for many clients that have not said Hello yet;
     * the usual soft limit of 1024 descriptors would not hold two of them.
     * Where the hard limit forbids more, managers keep to what there is. */
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && limit.rlim_cur < OPCUA_P_RAWSOCKET_DESCRIPTOR_WISH)
    {
        /* The soft limit may not exceed the hard one, so the lower of hard limit and wish is
           taken. A refusal is ignored: the old limit then stays, and
           OpcUa_P_RawSocket_DescriptorLimit reports it. */
        limit.rlim_cur = limit.rlim_max != RLIM_INFINITY && limit.rlim_max < OPCUA_P_RAWSOCKET_DESCRIPTOR_WISH
                             ? limit.rlim_max
                             : OPCUA_P_RAWSOCKET_DESCRIPTOR_WISH;
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_RawSocket_CleanupNetwork(OpcUa_Void)
{
    /* The raised descriptor limit is not put back; it lasts as long as the process. */
    return OpcUa_Good;
}
