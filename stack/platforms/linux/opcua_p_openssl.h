/* Start-up and shut-down of OpenSSL for the whole program, and the check
 * that its random generator is ready. */
#ifndef OPCUA_P_OPENSSL_H_
#define OPCUA_P_OPENSSL_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* Starts the library without reading a configuration file, loads the
 * default provider and, where installed, the legacy one (old PKCS #12 files
 * need RC2), checks the random generator and appends OpenSSL's five version
 * fields to the platform version text. Called by OpcUa_P_Initialize. */
OpcUa_StatusCode OpcUa_P_OpenSSL_Initialize(OpcUa_Void);

/* Drops the calling thread's OpenSSL state. OpenSSL and its providers stay
 * usable until the process ends, so the platform can start again. */
OpcUa_Void OpcUa_P_OpenSSL_Cleanup(OpcUa_Void);

/* OpenSSL seeds its generator from the operating system by itself: this only
 * asks whether it is ready. Good when it is, Bad otherwise. The argument is
 * not read. */
OpcUa_StatusCode OpcUa_P_OpenSSL_SeedPRNG(OpcUa_Void* pIgnored);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_H_ */
