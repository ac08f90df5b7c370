// The UART driver: one 8250-family port driven through its registers and the
// 8259, with an interrupt-fed receive ring and polled transmit with CTS
// handshake. Every send and every byte taken first checks the carrier; a lost
// carrier ends the door through lost_carrier.
#pragma once

#include <cstdint>

#include "pc/program/dos.h"

// The receive ring: at most size - 1 bytes unread; when full, the oldest is dropped.
struct RxRing {
    uint8_t* read;   // the oldest unread byte
    uint8_t* write;  // where the next received byte goes
    uint8_t* end;    // one past the storage
    uint8_t* start;  // the first byte of the storage
    uint8_t* block;  // the storage as allocated
};

struct ComPortRecord {
    uint16_t base;
    uint16_t data_port;
    uint16_t dll_port;
    uint16_t dlm_port;
    uint16_t ier_port;
    uint16_t fcr_port;
    uint16_t lcr_port;
    uint16_t mcr_port;
    uint16_t lsr_port;
    uint16_t msr_port;
    uint16_t pic_mask;
    uint16_t pic_bit;
    uint16_t vector;
    InterruptHandler saved_vector;
    uint8_t open;
    RxRing ring;
};

extern ComPortRecord ComPort;

int16_t com_open(uint16_t ring_size, int16_t irq, uint16_t base);
int16_t com_set_line(int16_t parity, int16_t bits);
void com_close();
void com_isr(REGS& regs);
void com_put_char(uint8_t c);
void com_put_string(const char* s);
// The driver's whole interface is kept, though this door's flow never calls
// com_put_block, com_get_char_timed, com_purge, com_ringing, com_set_dtr,
// com_set_rts or com_send_cancel: they are the rest of a
// serial driver's usual set (block sends, timed reads, flushing the ring,
// modem control, cancelling a transfer), tested with the others so that a
// later feature can use them as they are.
void com_put_block(const uint8_t* buffer, uint16_t count);
int16_t com_get_char();
int16_t com_get_char_timed(uint16_t seconds);
int16_t com_rx_empty();
void com_purge();
void com_check_carrier();
int16_t com_carrier();
int16_t com_ringing();
void com_set_dtr(int16_t on);
void com_set_rts(int16_t on);
void com_send_cancel();
int16_t com_port_absent();
[[noreturn]] void lost_carrier();
