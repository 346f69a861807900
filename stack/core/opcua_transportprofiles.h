/* The transport profile URIs a client channel connects with and an endpoint
 * is opened with. */
#ifndef OPCUA_TRANSPORTPROFILES_H_
#define OPCUA_TRANSPORTPROFILES_H_

#define OpcUa_TransportProfile_UaTcp "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary"
#define OpcUa_TransportProfile_HttpsBinary "http://opcfoundation.org/UA-Profile/Transport/https-uabinary"
/* A channel accepts it and speaks UA Binary all the same. */
#define OpcUa_TransportProfile_HttpsSoapOrBinary "http://opcfoundation.org/UA-Profile/Transport/https-uasoapxml-uabinary"

#endif /* OPCUA_TRANSPORTPROFILES_H_ */
