// CRS_PRINTF_FORMAT(FORMAT_AT, FIRST_AT): lets GCC and Clang check the arguments of a
// printf-style call against its format string (FORMAT_AT and FIRST_AT count the parameters from
// 1, `this` included); other compilers see nothing.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define CRS_PRINTF_FORMAT(format_at, first_at) __attribute__((format(printf, format_at, first_at)))
#else
#define CRS_PRINTF_FORMAT(format_at, first_at)
#endif
