// Parsing of FTP control-connection replies (no Win32: also built for
// fuzzing).
#pragma once

#include <cstdint>

// True for the last line of a reply: a digit first and a space fourth.
bool ftp_is_last_reply_line(const char* line);

// The decimal number at the start of a reply line (0 when there is none).
int ftp_reply_code(const char* line);

// Reads the data port of a 227 reply: the six comma-separated numbers that
// start at the first digit after the reply code. The four address numbers
// are returned too but callers connect to the control connection's peer.
// False when the numbers are missing or out of range.
bool ftp_parse_pasv(const char* line, int address[4], int* port);

// The size in a reply to SIZE: "213 " and a decimal number, alone on the
// line. False for anything else (and for a number past 2^62).
bool ftp_parse_size(const char* line, int64_t* size);

// The size that a reply to RETR may give, as in "150 Opening BINARY mode
// data connection for /x (1229 bytes).": the number of the first "(N
// bytes" in it. False when there is none.
bool ftp_parse_announced_size(const char* line, int64_t* size);
