// (placeholder until the driver lands: no port can be opened)
#include "serial/uart_driver.h"

#include "console/output.h"
#include "door/door_run.h"

ComPortRecord ComPort;

int16_t com_open(uint16_t, int16_t, uint16_t) { return 1; }
int16_t com_set_line(int16_t, int16_t) { return 1; }
void com_close() {}
void com_isr(REGS&) {}
void com_put_char(uint8_t) {}
void com_put_string(const char*) {}
void com_put_block(const uint8_t*, uint16_t) {}
int16_t com_get_char() { return -1; }
int16_t com_get_char_timed(uint16_t) { return -1; }
// Equal read and write positions mean an empty ring, which is also the state of the
// zero-initialized ComPort.
int16_t com_rx_empty() { return ComPort.ring.read == ComPort.ring.write ? 1 : 0; }
void com_purge() {}
void com_check_carrier() {}
int16_t com_carrier() { return 0; }
int16_t com_ringing() { return 0; }
void com_set_dtr(int16_t) {}
void com_set_rts(int16_t) {}
void com_send_cancel() {}
int16_t com_port_absent() { return 1; }
// Writes to the local screen only, since the caller's line is gone. As an unsigned byte -99 is
// 157, the form log_call_end prints.
void lost_carrier() {
    out_local("\x1b[0;1;33m");
    out_local("\r\n\r\nLost Carrier!\r\n");
    door_exit(-99);
}
