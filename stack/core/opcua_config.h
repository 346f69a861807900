/* The stack's compiled-in settings. The layers above read these macros, and
 * the static configuration string (OpcUa_ProxyStub_GetStaticConfigString)
 * reports them as they are written here, so what the string says is what the
 * stack was built with. */
#ifndef OPCUA_CONFIG_H_
#define OPCUA_CONFIG_H_

/* Yes and no as the configuration string shows them. */
#define OPCUA_CONFIG_YES !0
#define OPCUA_CONFIG_NO 0

#define OPCUA_USE_SAFE_FUNCTIONS OPCUA_CONFIG_NO
#define OPCUA_FORCE_INT32_ENUMS OPCUA_CONFIG_YES
#define OPCUA_MULTITHREADED OPCUA_CONFIG_YES
#define OPCUA_USE_SYNCHRONISATION OPCUA_CONFIG_YES

/* The thread pool has a fixed size; an idle worker looks for the shutdown
 * request this often (ms). */
#define OPCUA_THREADPOOL_SUPPORTED OPCUA_CONFIG_YES
#define OPCUA_THREADPOOL_DYNAMIC_SIZE OPCUA_CONFIG_NO
#define OPCUA_THREADPOOL_RELOOPTIME 500

/* Size of the trace's message buffer, terminating zero included. */
#define OPCUA_TRACE_MAXLENGTH 200

/* Bounds of a secure channel's token lifetime (ms). */
#define OPCUA_SECURITYTOKEN_LIFETIME_MIN 600000
#define OPCUA_SECURITYTOKEN_LIFETIME_MAX 3600000

#define OPCUA_SECURELISTENER_WATCHDOG_INTERVAL 10000
#define OPCUA_SECURELISTENER_INACTIVE_CHANNEL_LIFETIME 1
#define OPCUA_SECURECONNECTION_TIMEOUT_INTERVAL 1000

#define OPCUA_SOCKET_BLOCKING_WRITE OPCUA_CONFIG_NO
/* The connection limit: the clients one UA TCP endpoint (the client-test
 * proxy's among them) serves at once, and the client channels one user of
 * the stack (a script, or the proxy for its clients) can hold. What lies
 * below it is sized for it: the listener's sockets (opcua_tcplistener.h),
 * the timer table (opcua_p_timer.h, two timers per client channel, for two
 * such users at once). A client past it is refused at its Hello with
 * BadTcpNotEnoughResources. */
#define OPCUA_TCPLISTENER_MAX_CONNECTIONS 50
#define OPCUA_TCPLISTENER_USE_EXTRA_SOCKET OPCUA_CONFIG_NO

/* The two limits below are reported as the expressions they are written as;
 * use the parenthesised names in code. */
#define OPCUA_HTTPS_MAX_RECEIVE_MESSAGE_LENGTH_EXPRESSION 100*65536
#define OPCUA_HTTPS_MAX_RECEIVE_MESSAGE_LENGTH (OPCUA_HTTPS_MAX_RECEIVE_MESSAGE_LENGTH_EXPRESSION)
#define OPCUA_HTTPS_MAX_RECEIVE_HEADER_LENGTH 1024
#define OPCUA_HTTPS_MAX_RECEIVE_HEADER_COUNT 20
#define OPCUA_HTTPS_MAX_SEND_HEADER_LENGTH 350
#define OPCUA_HTTPS_MAX_SEND_MESSAGE_LENGTH_EXPRESSION 200*350 + 262144 + 3
#define OPCUA_HTTPS_MAX_SEND_MESSAGE_LENGTH (OPCUA_HTTPS_MAX_SEND_MESSAGE_LENGTH_EXPRESSION)
#define OPCUA_HTTPS_CONNECTION_TIMEOUT_INTERVAL 1000
#define OPCUA_HTTPS_CONNECTION_MAX_PENDING_REQUESTS 10
#define OPCUA_HTTPS_LISTENER_MAX_CONNECTIONS 50

#endif /* OPCUA_CONFIG_H_ */
