/*
 * qvisa_ext.h - extensions of the qvisa I/O layer that a vendor's VISA does not have.
 *
 * Programs that use them (the qv4200 tool's --trace, the test fixtures) check
 * QVISA_HAVE_EXTENSIONS and do without when they are built against another VISA.
 */
#ifndef QVISA_EXT_H
#define QVISA_EXT_H

#include "visa.h"

#define QVISA_HAVE_EXTENSIONS 1

/*
 * LAN resources that name the port. TCPIP[board]::host[::device name][::INSTR] finds
 * the VXI-11 core channel through the host's portmapper (TCP port 111), as a LAN
 * instrument requires. For set-ups without a portmapper (a simulator on an ephemeral
 * port, a test) qvisa also takes the port after the host, behind one colon:
 *     TCPIP::127.0.0.1:40123::INSTR
 *     TCPIP0::scope.lab:40123::inst0::INSTR
 *     TCPIP::[fe80::1]:40123::INSTR      (an IPv6 address goes in brackets)
 * A host name or IPv4 address never holds a colon and an IPv6 address holds at least
 * two, so a host field with exactly one colon is never standard syntax. The port is
 * 1 to 65535; a vendor's VISA does not know this form.
 */

#ifdef __cplusplus
extern "C" {
#endif

/* What a trace record reports. */
enum qvisaTraceEvent {
    QVISA_TRACE_OPEN = 1,     /* data: the resource name; status: viOpen's result */
    QVISA_TRACE_CLOSE = 2,    /* status: viClose's result */
    QVISA_TRACE_WRITE = 3,    /* data/count: the bytes that went out */
    QVISA_TRACE_READ = 4,     /* data/count: the bytes handed to the caller */
    QVISA_TRACE_SET_ATTR = 5, /* attr/value: the attribute set; status: the result */
    QVISA_TRACE_SET_BUF = 6,  /* attr: the mask; value: the size */
    QVISA_TRACE_PROGRESS = 7  /* during a read: count: the bytes so far; value: the count
                                 asked for (for progress displays); data is NULL */
};

typedef struct qvisaTraceRecord {
    int event;          /* one of qvisaTraceEvent */
    ViSession vi;       /* the session */
    const ViByte* data; /* bytes, or NULL */
    ViUInt32 count;     /* number of bytes at data */
    ViAttr attr;        /* the attribute (QVISA_TRACE_SET_ATTR) or mask */
    ViAttrState value;  /* the value set */
    ViStatus status;    /* the operation's result */
} qvisaTraceRecord;

typedef void (*qvisaTraceFn)(void* context, const qvisaTraceRecord* record);

/*
 * Installs a process-wide observer of every open, close, write, read and attribute
 * change (NULL removes it). The observer runs on the caller's thread, inside the
 * operation; it must not call back into the layer. When qvisaSetTrace returns, no
 * call into the previous observer is still running.
 */
QVISA_API void qvisaSetTrace(qvisaTraceFn fn, void* context);

/*
 * In-process peers for "LOOP::<name>::INSTR" resources: a session opened on such a
 * resource reaches the peer registered under <name>. It is not a serial session
 * (VI_ATTR_INTF_TYPE is VI_INTF_TCPIP) and behaves like a LAN link: every reply
 * ends with the END indicator. The callbacks run on the thread of the VISA call
 * that needs them; one peer may serve several sessions at once. A read callback is
 * not interrupted: viClose of its session on another thread waits until it returns
 * (a peer that waits long should watch for its own way to give up).
 */
typedef struct qvisaLoopPeer {
    void* context; /* handed to every callback */
    /*
     * The session wrote `count` bytes; `end` is VI_TRUE on the last chunk of a
     * message. VI_SUCCESS when they were taken, else an error status that viWrite
     * returns (none of the bytes counts as sent).
     */
    ViStatus (*write)(void* context, const ViByte* bytes, ViUInt32 count, ViBoolean end);
    /*
     * The session wants reply bytes: wait up to `timeoutMs` (VI_TMO_INFINITE: without
     * limit) until some are there, place at most `max` of them in `buf`, set *count
     * and set *end to VI_TRUE when the last byte placed ends a reply. Returns
     * VI_SUCCESS, VI_ERROR_TMO when nothing came in time, or another error status.
     */
    ViStatus (*read)(void* context, ViByte* buf, ViUInt32 max, ViUInt32* count, ViBoolean* end,
                     ViUInt32 timeoutMs);
    /* Optional (NULL): viClear on a session, discard what is pending. */
    ViStatus (*clear)(void* context);
} qvisaLoopPeer;

/*
 * Registers `peer` (the struct is copied) under `name`, replacing an earlier peer of
 * that name; `peer` NULL removes it. Sessions opened on the old peer fail from then on
 * with VI_ERROR_CONN_LOST; the call waits for callbacks into the old peer that are
 * running on other threads, so that its context may be freed when it returns.
 * VI_ERROR_INV_RSRC_NAME for an empty name or one holding "::".
 */
QVISA_API ViStatus qvisaRegisterLoopPeer(ViConstString name, const qvisaLoopPeer* peer);

/*
 * The cause of the last failure. Every failing qvisa operation keeps, per thread, what
 * the operating system or the link said ("connection refused", "no such device",
 * "permission denied: the user may need the dialout group") beside the standard VISA
 * status it returns, as libserialport keeps its last error message. A later failure on
 * the same thread replaces it; a success leaves it as it was.
 *
 * qvisaLastCause copies the cause into `cause` (at most `size` bytes, the terminating
 * zero included; a longer cause is cut, never written past `size`) and returns the
 * status of the failure it belongs to, or VI_SUCCESS with an empty text when no qvisa
 * operation has failed on this thread. QVISA_CAUSE_BUFLEN bytes always hold it whole.
 */
#define QVISA_CAUSE_BUFLEN 256
QVISA_API ViStatus qvisaLastCause(ViChar cause[], ViUInt32 size);

/*
 * One deadline for many operations. From now on every operation on the instrument
 * session `vi` ends, with VI_ERROR_TMO, when its own timeout (VI_ATTR_TMO_VALUE) or
 * `timeoutMs` from now passes, whichever comes first; a VXI-11 link gives the device
 * only what is left of it. A later call moves the bound; VI_TMO_INFINITE removes it.
 * A driver whose calls are each made of several operations sets it at the start of a
 * call, so that the call as a whole ends by its deadline however slowly the
 * instrument answers each operation. VI_ERROR_INV_OBJECT for a handle that is not an
 * open session, VI_ERROR_NSUP_OPER for one that is not an instrument session.
 */
QVISA_API ViStatus qvisaSetOperationBound(ViSession vi, ViUInt32 timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* QVISA_EXT_H */
