/* The start line and the header fields of an HTTP/1.1 message, as the HTTP
 * transport reads and writes them: one header field, the request line, the
 * status line and an ordered collection of header fields. Text is handled as
 * bytes; nothing here knows about sockets or message bodies.
 *
 * The parse operations take a text with its length (an OpcUa_String record
 * that need not end with a zero byte) and attach the fields to it without
 * copying: the text must outlive the record. Header_Create and the
 * collection's SetValue, and GetValue with the copy flag, make owned copies.
 * Serialise operations append to an OpcUa_Buffer. A missing argument, or a
 * null or empty text to parse, gives BadInvalidArgument. */
#ifndef OPCUA_HTTPMESSAGE_H_
#define OPCUA_HTTPMESSAGE_H_

#include "opcua_buffer.h"
#include "opcua_list.h"
#include "opcua_string.h"

OPCUA_BEGIN_EXTERN_C

/* The only version this transport writes. */
#define OPCUA_HTTPS_VERSION "HTTP/1.1"

typedef struct _OpcUa_HttpsHeader
{
    OpcUa_String Name;
    OpcUa_String Value;
} OpcUa_HttpsHeader;

typedef struct _OpcUa_HttpsRequestLine
{
    OpcUa_String Method;
    OpcUa_String RequestUri;
    OpcUa_String HttpVersion; /* "HTTP/1.1" after Initialize, not owned */
} OpcUa_HttpsRequestLine;

typedef struct _OpcUa_HttpsStatusLine
{
    OpcUa_String HttpVersion; /* "HTTP/1.1" after Initialize, not owned */
    OpcUa_UInt32 StatusCode;  /* 200 after Initialize, 0 after Clear */
    OpcUa_String ReasonPhrase;
} OpcUa_HttpsStatusLine;

/* A list of OpcUa_HttpsHeader records in the order they were added (for a
 * received message: the order on the wire). It owns its headers. */
typedef OpcUa_List OpcUa_HttpsHeaderCollection;

/* A header with owned copies of name and value (a null value stays null).
 * On failure *ppHeader is null. */
OpcUa_StatusCode OpcUa_HttpsHeader_Create(const OpcUa_String* sName,
                                          const OpcUa_String* sValue,
                                          OpcUa_HttpsHeader** ppHeader);
OpcUa_Void OpcUa_HttpsHeader_Initialize(OpcUa_HttpsHeader* pHeader);
OpcUa_Void OpcUa_HttpsHeader_Clear(OpcUa_HttpsHeader* pHeader);
OpcUa_Void OpcUa_HttpsHeader_Delete(OpcUa_HttpsHeader** ppHeader);

/* Name, ": " and the value unless it is null; no line end. */
OpcUa_StatusCode OpcUa_HttpsHeader_Serialize(const OpcUa_HttpsHeader* pHeader, OpcUa_Buffer* pBuffer);

/* One header line without its line end: the name is everything before the
 * first colon (which must not be the first byte), the value the rest after
 * the blanks and tabs that follow the colon. */
OpcUa_StatusCode OpcUa_HttpsHeader_Parse(const OpcUa_String* sLine, OpcUa_HttpsHeader** ppHeader);

OpcUa_Void OpcUa_HttpsRequestLine_Initialize(OpcUa_HttpsRequestLine* pLine);
OpcUa_Void OpcUa_HttpsRequestLine_Clear(OpcUa_HttpsRequestLine* pLine);

/* Method, " ", URI, " ", version, "\r\n". */
OpcUa_StatusCode OpcUa_HttpsRequestLine_Serialize(const OpcUa_HttpsRequestLine* pLine, OpcUa_Buffer* pBuffer);

/* "METHOD URI VERSION" without its line end; the version must be a leading
 * part of "HTTP/1.1". Refused lines leave the record initialised. */
OpcUa_StatusCode OpcUa_HttpsRequestLine_Parse(const OpcUa_String* sText, OpcUa_HttpsRequestLine* pLine);

OpcUa_Void OpcUa_HttpsStatusLine_Initialize(OpcUa_HttpsStatusLine* pLine);
OpcUa_Void OpcUa_HttpsStatusLine_Clear(OpcUa_HttpsStatusLine* pLine);

/* Version, " ", the code with at least three digits, " ", the reason when
 * there is one, "\r\n". */
OpcUa_StatusCode OpcUa_HttpsStatusLine_Serialize(const OpcUa_HttpsStatusLine* pLine, OpcUa_Buffer* pBuffer);

/* "VERSION CODE REASON" without its line end: a leading part of "HTTP/1.1"
 * or "HTTP/1.0", a three-byte code other than 0 followed by a blank, and a
 * reason that may be empty. Refused lines leave the record cleared. */
OpcUa_StatusCode OpcUa_HttpsStatusLine_Parse(const OpcUa_String* sText, OpcUa_HttpsStatusLine* pLine);

/* An empty collection; BadOutOfMemory. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_Create(OpcUa_HttpsHeaderCollection** ppCollection);

/* Deletes every header; the list stays. */
OpcUa_Void OpcUa_HttpsHeaderCollection_Clear(OpcUa_HttpsHeaderCollection* pCollection);
OpcUa_Void OpcUa_HttpsHeaderCollection_Delete(OpcUa_HttpsHeaderCollection** ppCollection);

/* Appends the header; the collection takes it over. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_AddHeader(OpcUa_HttpsHeaderCollection* pCollection,
                                                       OpcUa_HttpsHeader* pHeader);

/* The first header whose name equals sName byte for byte (case-sensitive,
 * whole length); GoodNoData and null when there is none. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_FindHeader(OpcUa_HttpsHeaderCollection* pCollection,
                                                        const OpcUa_String* sName,
                                                        OpcUa_HttpsHeader** ppHeader);

/* The value of that header: an owned copy with bCopy, else a view of the
 * header's value. GoodNoData and an empty sValue when there is none. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_GetValue(OpcUa_HttpsHeaderCollection* pCollection,
                                                      const OpcUa_String* sName,
                                                      OpcUa_Boolean bCopy,
                                                      OpcUa_String* sValue);

/* Replaces the value of the first header of that name with a copy, keeping
 * its place, or appends a new header with copies of both. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_SetValue(OpcUa_HttpsHeaderCollection* pCollection,
                                                      const OpcUa_String* sName,
                                                      const OpcUa_String* sValue);

/* Each header and "\r\n", in order, then the "\r\n" that ends the block. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_Serialize(OpcUa_HttpsHeaderCollection* pCollection,
                                                       OpcUa_Buffer* pBuffer);

/* Header lines, each ended by "\r\n", without the closing empty line. On
 * failure nothing is left and *ppCollection is null. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_Parse(const OpcUa_String* sText,
                                                   OpcUa_HttpsHeaderCollection** ppCollection);

/* Bytes of a text (a record or a C string): its characters and its length. */
const OpcUa_CharA* OpcUa_HttpsMessage_Bytes(const OpcUa_String* sText, OpcUa_UInt32* puLength);

/* True when the text's bytes equal szExpected (uLength of them; with
 * bIgnoreCase ASCII letters match in either case). */
OpcUa_Boolean OpcUa_HttpsMessage_Equals(const OpcUa_String* sText,
                                        const OpcUa_CharA* szExpected,
                                        OpcUa_Boolean bIgnoreCase);

/* True when the text begins with szPrefix (case-sensitive). */
OpcUa_Boolean OpcUa_HttpsMessage_StartsWith(const OpcUa_String* sText, const OpcUa_CharA* szPrefix);

/* Appends uLength bytes; BadEncodingLimitsExceeded when the buffer's
 * maximum size would be passed. */
OpcUa_StatusCode OpcUa_HttpsMessage_Write(OpcUa_Buffer* pBuffer, const OpcUa_CharA* pData, OpcUa_UInt32 uLength);

OpcUa_StatusCode OpcUa_HttpsMessage_WriteString(OpcUa_Buffer* pBuffer, const OpcUa_String* sText);

OPCUA_END_EXTERN_C

#endif /* OPCUA_HTTPMESSAGE_H_ */
