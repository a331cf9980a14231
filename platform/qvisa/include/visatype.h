/*
 * visatype.h - the VISA base types (VPP-4.3), for the qvisa I/O layer.
 *
 * Written from the published definitions of the VISA type names and their widths.
 * The names and sizes match those of any conforming VISA, so that code compiled
 * against this header also compiles against a vendor's.
 */
#ifndef QVISA_VISATYPE_H
#define QVISA_VISATYPE_H

#include <stdint.h>

#define _VI_FAR
#define _VI_FUNC
#define _VI_FUNCC
#define _VI_FUNCH
#define _VI_SIGNED signed
#define _VI_ERROR (-2147483647L - 1)
#define _VI_PTR *

typedef uint64_t ViUInt64;
typedef int64_t ViInt64;
typedef uint32_t ViUInt32;
typedef int32_t ViInt32;
typedef uint16_t ViUInt16;
typedef int16_t ViInt16;
typedef uint8_t ViUInt8;
typedef int8_t ViInt8;
typedef char ViChar;
typedef unsigned char ViByte;
typedef void* ViAddr;
typedef float ViReal32;
typedef double ViReal64;

typedef ViUInt64* ViPUInt64;
typedef ViInt64* ViPInt64;
typedef ViUInt32* ViPUInt32;
typedef ViInt32* ViPInt32;
typedef ViUInt16* ViPUInt16;
typedef ViInt16* ViPInt16;
typedef ViUInt8* ViPUInt8;
typedef ViInt8* ViPInt8;
typedef ViChar* ViPChar;
typedef ViByte* ViPByte;
typedef ViAddr* ViPAddr;
typedef ViReal32* ViPReal32;
typedef ViReal64* ViPReal64;

typedef ViByte* ViBuf;
typedef const ViByte* ViConstBuf;
typedef ViByte* ViPBuf;
typedef ViChar* ViString;
typedef const ViChar* ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef ViString ViPString;

typedef ViUInt16 ViBoolean;
typedef ViBoolean* ViPBoolean;

typedef ViInt32 ViStatus;
typedef ViStatus* ViPStatus;
typedef ViUInt32 ViVersion;
typedef ViVersion* ViPVersion;
typedef ViUInt32 ViObject;
typedef ViObject* ViPObject;
typedef ViObject ViSession;
typedef ViSession* ViPSession;
typedef ViUInt32 ViAttr;
typedef ViUInt32 ViAccessMode;
typedef ViAccessMode* ViPAccessMode;
typedef ViUInt32 ViEventType;
typedef ViUInt32 ViEvent;
typedef ViUInt32 ViFindList;
typedef ViString ViKeyId;
typedef ViConstString ViConstKeyId;
typedef ViString ViPKeyId;
typedef ViFindList* ViPFindList;
typedef ViEvent* ViPEvent;
typedef ViEventType* ViPEventType;
typedef ViUInt32 ViEventFilter;
typedef ViUInt32 ViJobId;
typedef ViJobId* ViPJobId;
typedef ViAttr* ViPAttr;

/* Bus addresses and sizes: as wide as an address of the host. */
#if UINTPTR_MAX > 0xFFFFFFFFu
typedef ViUInt64 ViBusAddress;
typedef ViUInt64 ViBusSize;
#else
typedef ViUInt32 ViBusAddress;
typedef ViUInt32 ViBusSize;
#endif
typedef ViBusAddress* ViPBusAddress;
typedef ViBusSize* ViPBusSize;
typedef ViUInt64 ViBusAddress64;
typedef ViBusAddress64* ViPBusAddress64;

typedef ViUInt8* ViAUInt8;
typedef ViUInt16* ViAUInt16;
typedef ViUInt32* ViAUInt32;
typedef ViUInt64* ViAUInt64;

/* Attribute values are wide enough to hold an address on 64-bit hosts. */
typedef ViUInt64 ViAttrState;
typedef ViAttrState* ViPAttrState;

/* An event handler (viInstallHandler). */
typedef ViStatus (*ViHndlr)(ViSession vi, ViEventType eventType, ViEvent event, ViAddr userHandle);

#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0
#define VI_SUCCESS 0L

#endif /* QVISA_VISATYPE_H */
