// The log's own formatter (not printf): %d int, %f double in the stream's default form, %s text,
// %p pointer and %x unsigned int as an address in hexadecimal; "%" before any other character
// writes that character; a lone "%" at the end writes nothing.
#pragma once

#include <cstdarg>
#include <string>

void appendLogText(std::string &out, const char *format, va_list args);
std::string formatLogText(const char *format, ...);
