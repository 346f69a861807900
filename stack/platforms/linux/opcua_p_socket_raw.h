/* The raw socket layer: thin operations on one BSD socket descriptor
 * (IPv4, TCP) that the socket managers build on. A descriptor of -1 stands
 * for "no socket". */
#ifndef OPCUA_P_SOCKET_RAW_H_
#define OPCUA_P_SOCKET_RAW_H_

#include <poll.h>

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

#define OPCUA_P_SOCKET_INVALID (-1)

/* Queue length of a listening socket. */
#define OPCUA_P_SOCKET_LISTEN_BACKLOG 128

/* GetPeerInfo needs room for "255.255.255.255:65535" and then some. */
#define OPCUA_P_SOCKET_PEERINFO_MIN_SIZE 64u

/* A TCP socket over IPv4 with SO_REUSEADDR (and TCP_NODELAY when asked). An
 * option that cannot be set closes it again: *piDescriptor -1 and
 * BadCommunicationError. The descriptor is not inherited by child processes. */
OpcUa_StatusCode OpcUa_P_RawSocket_Create(OpcUa_Int32* piDescriptor, OpcUa_Boolean bNoDelay);

/* Clears (blocking) or sets O_NONBLOCK, keeping the other status flags.
 * -1: BadInvalidArgument; system failure: BadCommunicationError. */
OpcUa_StatusCode OpcUa_P_RawSocket_SetBlockMode(OpcUa_Int32 iDescriptor, OpcUa_Boolean bBlocking);

/* Binds to every local IPv4 address on the port (0: any free port). */
OpcUa_StatusCode OpcUa_P_RawSocket_Bind(OpcUa_Int32 iDescriptor, OpcUa_UInt16 uPort);

/* Binds to the local IPv4 address in dotted text (null: every one) on the
 * port; other text: BadInvalidArgument. */
OpcUa_StatusCode OpcUa_P_RawSocket_BindAddress(OpcUa_Int32 iDescriptor, const OpcUa_CharA* szHost, OpcUa_UInt16 uPort);

OpcUa_StatusCode OpcUa_P_RawSocket_Listen(OpcUa_Int32 iDescriptor);

/* The accepted descriptor (non-inheritable, TCP_NODELAY when asked), or -1. */
OpcUa_Int32 OpcUa_P_RawSocket_Accept(OpcUa_Int32 iDescriptor, OpcUa_Boolean bNoDelay);

/* Connects to dotted IPv4 text ("localhost" stands for 127.0.0.1). Good when
 * connected at once, BadWouldBlock while a non-blocking connect is under way,
 * BadInvalidArgument for other host text, BadCommunicationError otherwise. */
OpcUa_StatusCode OpcUa_P_RawSocket_Connect(OpcUa_Int32 iDescriptor, OpcUa_UInt16 uPort, const OpcUa_CharA* szHost);

/* recv and send: the byte count, 0 at the end of the stream, -1 on error
 * (errno tells which). At most OpcUa_Int32_Max bytes move per call. send
 * never raises SIGPIPE. Descriptor -1 moves nothing and gives 0. */
OpcUa_Int32 OpcUa_P_RawSocket_Read(OpcUa_Int32 iDescriptor, OpcUa_Byte* pBuffer, OpcUa_UInt32 uBufferSize);
OpcUa_Int32 OpcUa_P_RawSocket_Write(OpcUa_Int32 iDescriptor, const OpcUa_Byte* pData, OpcUa_UInt32 uCount);

/* shutdown(how): EBADF, EINVAL: BadInvalidArgument; ENOTSOCK, ENOTCONN:
 * BadInvalidState; ENOBUFS: BadOutOfMemory; others BadUnexpectedError. */
OpcUa_StatusCode OpcUa_P_RawSocket_Shutdown(OpcUa_Int32 iDescriptor, OpcUa_Int iHow);

OpcUa_StatusCode OpcUa_P_RawSocket_Close(OpcUa_Int32 iDescriptor);

/* Whether received bytes wait to be read; false for -1 or on error. */
OpcUa_Boolean OpcUa_P_RawSocket_HasInput(OpcUa_Int32 iDescriptor);

/* Whether the peer has closed its side (or the connection failed), even
 * with its last bytes still unread; does not wait. False for -1. */
OpcUa_Boolean OpcUa_P_RawSocket_PeerHasEnded(OpcUa_Int32 iDescriptor);

/* A connected pair of local stream sockets; on failure both are -1 and the
 * result is Bad. */
OpcUa_StatusCode OpcUa_P_RawSocket_CreateSocketPair(OpcUa_Int32* piFirst, OpcUa_Int32* piSecond);

/* "a.b.c.d:port" of the peer. -1, null buffer or a buffer smaller than
 * OPCUA_P_SOCKET_PEERINFO_MIN_SIZE: BadInvalidArgument; no peer address:
 * BadInternalError. */
OpcUa_StatusCode OpcUa_P_RawSocket_GetPeerInfo(OpcUa_Int32 iDescriptor, OpcUa_CharA* szBuffer, OpcUa_UInt32 uBufferSize);

/* Local address and port in host byte order; either output may be null.
 * Descriptor -1: Good without output. */
OpcUa_StatusCode OpcUa_P_RawSocket_GetLocalInfo(OpcUa_Int32 iDescriptor, OpcUa_UInt32* puAddress, OpcUa_UInt16* puPort);

/* Waits on the descriptors up to msecTimeout and fills their revents. poll
 * rather than select: descriptors of any value are fine. Repeats on EINTR;
 * other failures: BadCommunicationError. */
OpcUa_StatusCode OpcUa_P_RawSocket_Poll(struct pollfd* pDescriptors, OpcUa_UInt32 uCount, OpcUa_UInt32 msecTimeout);

/* The socket's pending error (SO_ERROR), 0 when none. */
OpcUa_Int32 OpcUa_P_RawSocket_GetPendingError(OpcUa_Int32 iDescriptor);

/* The calling thread's errno. */
OpcUa_UInt32 OpcUa_P_RawSocket_GetLastError(OpcUa_Void);

OpcUa_UInt32 OpcUa_P_RawSocket_InetAddr(const OpcUa_CharA* szDottedAddress);
OpcUa_UInt32 OpcUa_P_RawSocket_NToHL(OpcUa_UInt32 uValue);
OpcUa_UInt16 OpcUa_P_RawSocket_NToHS(OpcUa_UInt16 uValue);
OpcUa_UInt32 OpcUa_P_RawSocket_HToNL(OpcUa_UInt32 uValue);
OpcUa_UInt16 OpcUa_P_RawSocket_HToNS(OpcUa_UInt16 uValue);

/* The process's soft limit of descriptors InitializeNetwork asks for at
 * least, where the hard limit allows. */
#define OPCUA_P_RAWSOCKET_DESCRIPTOR_WISH 8192u

/* Raises the process's soft limit of descriptors to
 * OPCUA_P_RAWSOCKET_DESCRIPTOR_WISH where it is lower and the hard limit
 * allows; Good whatever the outcome. Nothing else to start or stop on this
 * system. */
OpcUa_StatusCode OpcUa_P_RawSocket_InitializeNetwork(OpcUa_Void);

/* The process's soft limit of descriptors (OpcUa_UInt32_Max: none). */
OpcUa_UInt32 OpcUa_P_RawSocket_DescriptorLimit(OpcUa_Void);

/* The descriptors at the top of the limit the process keeps for its own
 * threads and files (an event loop needs one, a save another, and some
 * libraries abort where they cannot make one): this many, or a quarter of
 * the limit where that is less. Create and CreateSocketPair make no socket
 * there (BadResourceUnavailable), and a listener refuses a client whose
 * connection got one, saying why. */
#define OPCUA_P_RAWSOCKET_DESCRIPTOR_RESERVE 64u

/* Whether the descriptor lies in that reserve: descriptors are taken lowest
 * first, so one there means the process is about to run out. */
OpcUa_Boolean OpcUa_P_RawSocket_IsReserved(OpcUa_Int32 iDescriptor);

OpcUa_StatusCode OpcUa_P_RawSocket_CleanupNetwork(OpcUa_Void);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_SOCKET_RAW_H_ */
