#ifndef QX31COM_H
#define QX31COM_H

/*
 * Board communication library of the QX31 / QX44 motor I/O board.
 *
 * Seventeen plain C functions: UDP transport, message encoding and one bounded
 * queue per message kind (per motor for kinds 1 to 3). Every queued message is
 * announced by exactly one call of the installed callback, with its kind and,
 * for kinds 1 to 3, its motor number; the announced message can then be taken
 * with the matching takeFirst_ function. The wire format is in docs/protocol.md.
 *
 * Message kinds: 0 COM control state, 1 motor control state, 2 motor monitoring
 * state, 3 message A sample, 6 firmware version.
 */

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*qx31com_MessageReceivedCallback)(int kind, int index);

/* The callback may run on any thread; none runs after qx31com_close() returns.
 * The announcements run inside qx31com_update(). Besides them, kind 255
 * announces no message: after a qx31com_update() that found nothing to
 * announce, the first message queued has the library's own thread call the
 * callback once with kind 255, so that a caller may stop updating while
 * nothing comes. That call must not call back into the library. */
void qx31com_setMessageReceivedCallback(qx31com_MessageReceivedCallback callback);

/* Binds the local UDP port on all interfaces, exclusively, and starts the
 * library's thread that takes in the board's datagrams. Returns 0 on failure. */
int qx31com_bind(int port);

/* Dotted IPv4 text and the board's port. No name lookups: any other text makes
 * every later send a no-op until a valid address is set. */
void qx31com_setAddress(const char *address, int port);

/* Stops that thread, releases the port and empties the queues. Safe before any
 * bind, when repeated and inside the callback. */
void qx31com_close(void);

/* Services the link: announces what was queued since, oldest first, on the
 * caller's thread. Never blocks, bounded work per call; a late call loses
 * nothing while the queues have room. */
void qx31com_update(void);

/* Commands to the board. Each sends nothing while closed or without a valid address. */
void send_RFV(void);
void send_SetCOMCTRL(unsigned int state);
void send_SetMCTRL(unsigned int motor, unsigned int state);
void send_SetMMONITOR(unsigned int motor, unsigned int state);
void send_SetPID(unsigned int motor, float kp, float ki, float kd);
void send_SetAccelLimitsEnabled(bool enable);

/* Each takeFirst_ function takes the oldest queued message of its kind and
 * returns 1, or returns 0 and writes nothing when there is none (or when the
 * motor number lies outside 0 to 3). */

/* Writes at most size bytes and always ends the text with a zero byte. */
int takeFirst_FV(char *buffer, int size);
int takeFirst_MessageAScaled(int motor, unsigned int *time, float *speedSetPoint,
                             float *actualSpeed, float *current, int *controlValue,
                             int *position);
int takeFirst_SetCOMCTRL(int *state);
int takeFirst_SetMCTRL(int motor, int *state);
int takeFirst_SetMMONITOR(int motor, int *state);

/* Read-only running counters. The tool's link health reads them four times a
 * second; tests and benchmarks read them too. */
typedef struct qx31com_Counters
{
    unsigned long long received; /* datagrams accepted and queued */
    unsigned long long dropped;  /* valid messages that found their queue full */
    unsigned long long rejected; /* malformed datagrams */
    unsigned long long foreign;  /* datagrams from another address or port */
    unsigned long long lost;     /* gaps in the board's sequence numbers */
    unsigned long long restarted; /* numbers as after the board's power-up: below 64
                                     and behind the expected one, or more than 64
                                     behind it (a restarted board) */
} qx31com_Counters;

void qx31com_getCounters(qx31com_Counters *counters);

#ifdef __cplusplus
}
#endif

#endif // QX31COM_H
