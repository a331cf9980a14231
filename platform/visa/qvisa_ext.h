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
    QVISA_TRACE_SET_BUF = 6   /* attr: the mask; value: the size */
};

typedef struct qvisaTraceRecord {
    int event;            /* one of qvisaTraceEvent */
    ViSession vi;         /* the session */
    const ViByte *data;   /* bytes, or NULL */
    ViUInt32 count;       /* number of bytes at data */
    ViAttr attr;          /* the attribute (QVISA_TRACE_SET_ATTR) or mask */
    ViAttrState value;    /* the value set */
    ViStatus status;      /* the operation's result */
} qvisaTraceRecord;

typedef void (*qvisaTraceFn)(void *context, const qvisaTraceRecord *record);

/*
 * Installs a process-wide observer of every open, close, write, read and attribute
 * change (NULL removes it). The observer runs on the caller's thread, inside the
 * operation; it must not call back into the layer.
 */
QVISA_API void qvisaSetTrace(qvisaTraceFn fn, void *context);

#ifdef __cplusplus
}
#endif

#endif /* QVISA_EXT_H */
